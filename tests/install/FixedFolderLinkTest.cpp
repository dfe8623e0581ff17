// A symbolic link standing at one of the folders the installers work in (planted by an earlier
// component of the same package, by an earlier package, or standing on the base folder's own
// way) leads no install elsewhere: the link is replaced by a real folder, and every byte of the
// components that use the folder lands in it; nothing outside the base folder changes.

#include "tests/install/InstallTest.h"

#include "tests/support/ArchiveBuilder.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace fs = std::filesystem;

namespace InstallTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::SymbolicLink;
using Tree = std::map<std::string, std::string>;

struct LinkCase {
    const char* name;
    const char* folder;  // below the base folder, or a folder of the base folder's own way from "/"
    const char* target;  // the link's target as stored
    // The components that use the folder, and a file each must leave in it (device path: content).
    std::vector<Component> users;
    std::map<std::string, std::string> landed;
    // The component type that plants the link: one that extracts into the base folder and does
    // not use the folder itself.
    int plantType = 5;
};

enum class Planted { BySamePackage, ByEarlierPackage, Standing };

const std::string kAppTar = BuildTarGz({File("app/main", "main")});

// What each installer that uses a fixed folder leaves there.
const LinkCase kCases[] = {
    {"Temp", "temp", "/", {{15, 1, 0, BuildTarGz({File("data", "custom"), File("install.sh", "exit 0")}), ""}}, {}},
    {"TempUpThere", "temp", "../..", {{15, 1, 0, BuildTarGz({File("data", "custom"), File("install.sh", "exit 0")}), ""}}, {}},
    {"NVData", "nvdata", "/mnt/stick", {{4, 1, 0, kAppTar, ""}}, {{"/fs/etfs/app/main", "main"}}, 11},
    {"Map", "map", "/mnt/stick", {{11, 1, 0, BuildTarGz({File("map/MapsEngine/engine", "engine")}), ""}},
     {{"/fs/etfs/map/MapsEngine/engine", "engine"}}},
    {"App", "app", "/outside", {{4, 1, 0, kAppTar, ""}}, {{"/fs/etfs/app/main", "main"}}},
    {"OS", "os", "/outside", {{3, 1, 0, BuildTarGz({File("kernel", "os")}), ""}}, {{"/fs/etfs/os/kernel", "os"}}},
    {"Config", "config", "/mnt/stick", {{5, 1, 0, BuildTarGz({File("config/settings", "c")}), ""}},
     {{"/fs/etfs/config/settings", "c"}}, 11},
    {"Script", "script", "/outside", {{4, 1, 0, kAppTar, ""}}, {{"/fs/etfs/app/main", "main"}}},
    {"Root", "root", "/outside", {{4, 1, 0, kAppTar, ""}}, {{"/fs/etfs/app/main", "main"}}},
};

// The base folder's own way, planted before the install (no component writes above its folder).
const LinkCase kWayCases[] = {
    {"BaseFolder", "/fs/etfs", "/outside/base",
     {{3, 1, 0, BuildTarGz({File("kernel", "os")}), ""}, {4, 1, 0, kAppTar, ""}},
     {{"/fs/etfs/os/kernel", "os"}, {"/fs/etfs/app/main", "main"}}},
    {"AboveTheBaseFolder", "/fs", "/outside/fs",
     {{5, 1, 0, BuildTarGz({File("config/settings", "c")}), ""}, {15, 1, 0, BuildTarGz({File("install.sh", "exit 0")}), ""}},
     {{"/fs/etfs/config/settings", "c"}}},
};

class FixedFolderLinkTest : public InstallTest,
                            public ::testing::WithParamInterface<std::tuple<LinkCase, Planted>> {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        WriteFile("/outside/victim", "original");
        WriteFile("/mnt/stick/MapsEngine/engine", "the stick's");
        WriteFile("/mnt/stick/keep.manifest.json",
                  R"({"Files": [{"DestPath": "app/main", "Permissions": "0600"}]})");
    }

    // Everything in the device root but the base folder, the stick's log and the package.
    Tree Around() const
    {
        Tree tree = TreeOf("/");
        for (auto it = tree.begin(); it != tree.end();) {
            const std::string& name = it->first;
            // The simulation's own records and nodes change with every install.
            const bool ours = name == "fs" || name.rfind("fs/etfs", 0) == 0 || name == "mnt/stick/install.log" ||
                              name == "mnt/stick/test.ov1" || name == "mnt/stick/plant.ov1" ||
                              name == ".host" || name == ".host/commands.log" || name == ".host/slog.log" ||
                              name == "dev" || name.rfind("dev/", 0) == 0;
            it = ours ? tree.erase(it) : std::next(it);
        }
        return tree;
    }
};

TEST_P(FixedFolderLinkTest, EveryByteStaysInTheFolder)
{
    const LinkCase& c = std::get<0>(GetParam());
    const Planted planted = std::get<1>(GetParam());
    const bool way = c.folder[0] == '/';
    const std::string folder = way ? std::string(c.folder) : std::string(kBase) + c.folder;
    std::vector<Component> components = c.users;
    if (way) {
        // The folder's content moved behind the link.
        fs::rename(Host(c.folder), Host(c.target));
        fs::create_directory_symlink(Host(c.target), Host(c.folder));
    } else {
        const std::string plant = BuildTarGz({SymbolicLink(c.folder, c.target)});
        if (planted == Planted::BySamePackage) {
            components.insert(components.begin(), Component{c.plantType, 1, 0, plant, ""});
        } else {
            ASSERT_EQ(Install(WritePackage({{c.plantType, 1, 0, plant, ""}}, "/mnt/stick/plant.ov1")), 1);
            ASSERT_TRUE(fs::is_symlink(Host(folder)));
        }
    }
    const std::string package = WritePackage(components);
    const Tree around = Around();

    EXPECT_EQ(Install(package), 1);

    EXPECT_EQ(Around(), around);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Host(folder)))) << folder;
    for (const auto& [path, content] : c.landed) {
        EXPECT_EQ(ReadFile(path), content) << path;
    }
    const std::vector<std::string> lines = LogLines();
    const std::string replaced = folder + " was a symbolic link: removed, and a folder made in its place";
    EXPECT_NE(std::find(lines.begin(), lines.end(), replaced), lines.end()) << replaced;
    // No write is told as done where the link led.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Completed Write: /mnt/stick"), std::string::npos) << line;
        EXPECT_EQ(line.find("Completed Write: /outside"), std::string::npos) << line;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<LinkCase, Planted>>& info)
{
    static const char* const kPlanted[] = {"BySamePackage", "ByEarlierPackage", "Standing"};
    return std::string(std::get<0>(info.param).name) + kPlanted[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Planted, FixedFolderLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Planted::BySamePackage, Planted::ByEarlierPackage)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(TheWay, FixedFolderLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kWayCases), ::testing::Values(Planted::Standing)),
                         CaseName);

}  // namespace
}  // namespace InstallTests
