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

}  // namespace
}  // namespace InstallTests
