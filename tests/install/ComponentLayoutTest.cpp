// The installer table's layout of each tree type says where the device puts a folder's files:
// a component laid out as the table says installs its example entry at the table's destination.
// ov1pack's warnings and help are made from these layouts.

#include "tests/install/InstallTest.h"

#include "bootloader/install/InstallerTable.h"
#include "platform/Programs.h"
#include "tests/support/ArchiveBuilder.h"

namespace InstallTests {
namespace {

using Boot::ComponentLayout;
using TestSupport::BuildTarGz;
using TestSupport::File;

TEST_F(InstallTest, EveryTreeTypeInstallsWhereItsLayoutSays)
{
    int trees = 0;
    for (const ComponentLayout* layout : Boot::InstalledComponentTypes()) {
        if (layout->data != ComponentLayout::Data::Tree) {
            EXPECT_TRUE(layout->Destination().empty()) << layout->type;
            EXPECT_NE(layout->data == ComponentLayout::Data::Image, layout->imageGoesTo == nullptr) << layout->type;
            continue;
        }
        ++trees;
        SCOPED_TRACE("type " + std::to_string(layout->type));
        // The entry the layout asks for, as a file ("app/" gets "app/file").
        std::string entry = layout->mustHold == nullptr ? "bin/tool" : layout->mustHold;
        if (entry.back() == '/') {
            entry += "file";
        }
        // The custom installer removes its folder after running the script: look while it runs.
        std::map<std::string, std::string> seen;
        Platform::Programs::Register("install.sh", [&](Platform::ProgramCall&) {
            seen = TreeOf(layout->Destination());
            return 0;
        });
        const std::string tar = BuildTarGz({File(entry, "layout")});
        ASSERT_EQ(Install(WritePackage({{layout->type, 1, 0, tar, ""}})), 1) << LastLogLine();
        if (layout->type != 15) {
            seen = TreeOf(layout->Destination());
        }
        EXPECT_EQ(seen[entry], "layout") << layout->Destination() << entry;
        EXPECT_TRUE(layout->TakesDataType(0) && layout->TakesDataType(1) && !layout->TakesDataType(2));
        ASSERT_EQ(Install(WritePackage({{layout->type, 1, 2, tar, ""}})), 0)
            << "data type 2 is not refused: " << LastLogLine();
    }
    EXPECT_EQ(trees, 5);  // os, application, configuration, maps engine and custom
}

// ov1pack's warnings of one component's files removed by another's installer are made from the
// table's removals: each tree installer removes what its layout says (a folder none names stays).
TEST_F(InstallTest, EveryTreeInstallerRemovesWhatItsLayoutSays)
{
    for (const ComponentLayout* layout : Boot::InstalledComponentTypes()) {
        if (layout->data != ComponentLayout::Data::Tree) {
            continue;
        }
        SCOPED_TRACE("type " + std::to_string(layout->type));
        // One file where each removal takes it, one beside them that no installer of a tree takes.
        std::vector<std::string> planted;
        for (const ComponentLayout::Removal& removal : layout->removes) {
            std::string path = std::string(kBase) + removal.path;
            const std::string::size_type star = path.find('*');
            if (star != std::string::npos) {
                path.replace(star, 1, "planted");
            } else if (path.back() == '/') {
                path += "planted";
            }
            MakeFolder(path.substr(0, path.rfind('/')));
            WriteFile(path, "old");
            planted.push_back(path);
        }
        MakeFolder("/fs/etfs/keep");
        WriteFile("/fs/etfs/keep/planted", "kept");
        std::string entry = layout->mustHold == nullptr ? "bin/tool" : layout->mustHold;
        if (entry.back() == '/') {
            entry += "file";
        }
        Platform::Programs::Register("install.sh", [](Platform::ProgramCall&) { return 0; });
        ASSERT_EQ(Install(WritePackage({{layout->type, 1, 0, BuildTarGz({File(entry, "layout")}), ""}})), 1)
            << LastLogLine();
        for (const std::string& path : planted) {
            EXPECT_EQ(-1, Mode(path)) << path << " stays";
        }
        EXPECT_EQ("kept", ReadFile("/fs/etfs/keep/planted"));
    }
}

}  // namespace
}  // namespace InstallTests
