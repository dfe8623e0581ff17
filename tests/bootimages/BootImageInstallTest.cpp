// A whole install through the install driver of a package holding a bootstrap, an IPL and a
// touch tune: the images end up programmed in the simulated boot flash and the touch controller.

#include "tests/support/BootImageTest.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/install/InstallerManager.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FirmwareTargets.h"
#include "tests/support/LogLines.h"
#include "tests/support/M2DeviceTest.h"
#include "tests/support/PackageFiles.h"

#include <algorithm>
#include <map>

namespace BootImageTests {
namespace {

using Platform::BootFlashDevice;

class BootImageInstallTest : public TestSupport::M2DeviceTest {
protected:
    // Creates the stick folder the package is written to and a settings file whose removal shows
    // that the IPL's clean-up step ran.
    void SetUp() override
    {
        M2DeviceTest::SetUp();
        MakeFolder("/mnt/stick");
        MakeFolder("/fs/etfs/nvdata");
        WriteFile("/fs/etfs/nvdata/settings.dat", "old settings");
        Platform::InstallCoreHardware();
        // The boot flash is taken from the core hardware just installed, not installed on its own,
        // so the install sees the same device the test inspects.
        flash_ = BootFlashDevice::Installed();
        touch_ = Platform::InstallUicoTouch();
    }

    void TearDown() override
    {
        M2DeviceTest::TearDown();
    }

    // Packs all three images into one package for this device's hardware family and installs it
    // through the manager; returns the manager's status, 1 meaning success.
    int Install()
    {
        Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
        writer.SetHardwareFamily(CoreSystem::Hardware::Manager::GetHardwareFamily());
        // The bootstrap's version comes from a field so a test can set one below the HS400 limit;
        // the IPL and tune versions are fixed.
        writer.AddBytes(2, bootstrapVersion_, 0, bootstrap_);
        writer.AddBytes(8, 41, 0, ipl_);
        writer.AddBytes(9, 9, 0, tune_);
        EXPECT_TRUE(TestSupport::WritePackageFile(writer, "/mnt/stick/boot.ov1"));
        Boot::InstallerManager manager(&ui_);
        // Kept alive for the whole install so the manager's console output does not reach the test
        // output.
        TestSupport::StdoutCapture quiet;
        return manager.InstallPackageFile("/mnt/stick/boot.ov1");
    }

    std::vector<std::string> LogLines() const
    {
        return TestSupport::SplitLogLines(ReadFile("/mnt/stick/install.log"));
    }

    bool Logged(const std::string& line) const
    {
        // Whole-line match only, so a line that merely contains the text does not count.
        std::vector<std::string> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    int32_t bootstrapVersion_ = 2910300;
    const std::string bootstrap_ = RandomBytes(3000, 30);
    // 2049 bytes leave a one-byte last chunk; the 1024-byte tune fits exactly one chunk.
    const std::string ipl_ = RandomBytes(2049, 31);
    const std::string tune_ = RandomBytes(1024, 32);
    RecordingUI ui_;
    std::shared_ptr<BootFlashDevice> flash_;
    std::shared_ptr<Platform::TouchDuraDevice> touch_;

private:
};

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(BootImageInstallTest, APackageOfBootImagesAndATuneLeavesThemProgrammed)
{
    ASSERT_EQ(1, Install());

    const auto programmed = flash_->Programmed();
    // Both boot images went to the same flash, bootstrap first, so the order of Programmed is
    // checked.
    ASSERT_EQ(2u, programmed.size());
    EXPECT_EQ(static_cast<int>(BootFlashDevice::kProgramBootstrap), programmed[0].command);
    EXPECT_TRUE(bootstrap_ == Text(programmed[0].image));
    EXPECT_EQ(static_cast<int>(BootFlashDevice::kProgramIpl), programmed[1].command);
    EXPECT_TRUE(ipl_ == Text(programmed[1].image));
    const auto tunes = touch_->Programmed();
    ASSERT_EQ(1u, tunes.size());
    EXPECT_TRUE(tune_ == Text(tunes[0].tune));

    for (int type : {2, 8, 9}) {
        EXPECT_TRUE(Logged("Install Result: Component " + std::to_string(type) + " status 1")) << type;
    }
    EXPECT_TRUE(Logged("Installation successful"));
    // The IPL's clean-up ran before it.
    EXPECT_FALSE(Exists("/fs/etfs/nvdata/settings.dat"));
    std::map<int, int> installed;
    Boot::InstallPackage::ReadInstalledState("/fs/etfs/installed.ov1", installed);
    // The installed-state file maps each component type to the version just installed.
    EXPECT_EQ((std::map<int, int>{{2, 2910300}, {8, 41}, {9, 9}}), installed);

    std::vector<std::string> steps;
    for (const auto& report : ui_.reports) {
        // rfind from position 0 is a prefix test: only reports that begin with "Updating " are
        // kept.
        if (report.second.rfind("Updating ", 0) == 0) {
            steps.push_back(report.second);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"Updating Bootstrap...", "Updating IPL...", "Updating UICO Touch..."}), steps);
}

TEST_F(BootImageInstallTest, AFailingComponentStopsTheInstallWithItsStatus)
{
    struct Case {
        const char* name;
        bool hs400;
        int32_t touchStatus;
        int expected;
        size_t imagesProgrammed;
    };
    const Case cases[] = {
        {"bootstrap refused on HS400", true, 0, 406, 0},
        {"touch controller refuses the tune", false, 3, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a state file and with fresh devices, so one case's install
        // cannot leak into the next.
        std::remove(Host("/fs/etfs/installed.ov1").c_str());
        Platform::DeviceRegistry::Reset();
        Platform::InstallCoreHardware();
        flash_ = BootFlashDevice::Installed();
        touch_ = Platform::InstallUicoTouch();
        touch_->SetProgramStatus(c.touchStatus);
        if (c.hs400) {
            WriteFile("/tmp/emmc.dat", "HS400");
        } else {
            std::remove(Host("/tmp/emmc.dat").c_str());
        }
        // An older bootstrap than the HS400 limit.
        bootstrapVersion_ = 2910000;
        // With HS400 the old bootstrap is refused with 406 before anything is programmed; without
        // it the bootstrap and IPL are programmed and the refused tune makes the install return 0.
        EXPECT_EQ(c.expected, Install());
        EXPECT_EQ(c.imagesProgrammed, flash_->Programmed().size());
        // No state file is written when any component fails, even after two images were
        // programmed.
        EXPECT_FALSE(Exists("/fs/etfs/installed.ov1"));
        EXPECT_FALSE(Logged("Installation successful"));
    }
}

}  // namespace
}  // namespace BootImageTests
