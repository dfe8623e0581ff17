// The factory reset's work on the flash, apart from its screen: what it shows goes to a view,
// area by area, and the files of the areas are checked against their manifests.

#include "bootloader/install/FactoryReset.h"
#include "tests/support/M2DeviceTest.h"
#include "tests/support/ManifestBytes.h"
#include "tests/support/Md5.h"

#include <string>
#include <utility>
#include <vector>

namespace InstallTests {
namespace {

using TestSupport::Manifest;
using TestSupport::Md5;

// Every text and percent the reset shows, in order ("Resetting OS...", "0", "100", ...).
class RecordingView : public Boot::FactoryResetView {
public:
    void AreaStarted(const std::string& statusText) override { shown.push_back(statusText); }
    void ShowPercent(int percent) override { shown.push_back(std::to_string(percent)); }
    std::vector<std::string> shown;
};

class FactoryResetTest : public TestSupport::M2DeviceTest {
protected:
    RecordingView view_;
};

TEST_F(FactoryResetTest, TheResetShowsEachAreaWithItsProgressInOrder)
{
    WriteFile("/fs/etfs/nvdata/state", "state");
    WriteFile("/fs/etfs/os/bin/tool", "tool");
    WriteFile("/fs/etfs/os/bin/gone", "not listed");
    WriteFile("/fs/etfs/os/PackageManifest.pbuff", Manifest({{"bin/tool", Md5("tool")}}));
    WriteFile("/fs/etfs/app/a", "a");
    WriteFile("/fs/etfs/app/b", "b");
    WriteFile("/fs/etfs/app/c", "c");
    WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({{"a", Md5("a")}, {"b", Md5("b")}, {"c", Md5("c")}}));
    WriteFile("/fs/etfs/config/config0/PackageManifest.pbuff", Manifest({}));
    WriteFile("/fs/etfs/map/MapsEngine/tile", "tile");
    WriteFile("/fs/etfs/map/PackageManifest.pbuff", Manifest({{"map/MapsEngine/tile", Md5("tile")}}));

    EXPECT_TRUE(Boot::FactoryReset::ResetAreas(view_));
    const std::vector<std::string> expected = {"Resetting OS...",     "0",   "100", "Resetting App...", "0", "33",
                                               "66",                  "100", "Resetting Config...",  "100",
                                               "Resetting Map...",    "0",   "100"};
    EXPECT_EQ(view_.shown, expected);
    EXPECT_FALSE(Exists("/fs/etfs/nvdata"));
    EXPECT_FALSE(Exists("/fs/etfs/os/bin/gone"));
    EXPECT_TRUE(Exists("/fs/etfs/os/bin/tool"));
}

// More files than percent steps: each whole percent is shown once, 101 showings in all.
TEST_F(FactoryResetTest, EachWholePercentIsShownOnce)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 250; ++i) {
        const std::string name = "f" + std::to_string(i);
        WriteFile("/fs/etfs/os/" + name, name);
        items.emplace_back(name, Md5(name));
    }
    WriteFile("/fs/etfs/os/PackageManifest.pbuff", Manifest(items));
    EXPECT_TRUE(Boot::FactoryReset::CheckArea("/fs/etfs/os/", "/fs/etfs/os/", "/fs/etfs/os/", view_));
    std::vector<std::string> expected;
    for (int percent = 0; percent <= 100; ++percent) {
        expected.push_back(std::to_string(percent));
    }
    EXPECT_EQ(view_.shown, expected);
}

TEST_F(FactoryResetTest, AnAreaWithoutAReadableManifestShowsNothingAndFailsAlone)
{
    WriteFile("/fs/etfs/app/file", "kept");
    EXPECT_FALSE(Boot::FactoryReset::CheckArea("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/", view_));
    EXPECT_TRUE(view_.shown.empty());
    EXPECT_TRUE(Exists("/fs/etfs/app/file"));

    // The whole reset checks the later areas all the same: the map's unlisted file goes.
    WriteFile("/fs/etfs/map/MapsEngine/stray", "not listed");
    WriteFile("/fs/etfs/map/PackageManifest.pbuff", Manifest({}));
    EXPECT_FALSE(Boot::FactoryReset::ResetAreas(view_));
    EXPECT_EQ(view_.shown, (std::vector<std::string>{"Resetting OS...", "Resetting App...", "Resetting Config...",
                                                     "Resetting Map...", "100"}));
    EXPECT_FALSE(Exists("/fs/etfs/map/MapsEngine/stray"));
}

}  // namespace
}  // namespace InstallTests
