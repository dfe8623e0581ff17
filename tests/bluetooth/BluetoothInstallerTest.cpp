// The Bluetooth module installer (component type 6) against the simulated module: the port
// found and set up, the banner's build compared, the file checked, the loader's link brought up
// and the firmware downloaded; and every way the install ends early.

#include "bootloader/install/BluetoothInstaller.h"
#include "bootloader/install/DfuImage.h"
#include "platform/CommandRecord.h"
#include "platform/simulation/FirmwareTargets.h"
#include "tests/support/BootImageTest.h"
#include "tests/support/DfuBody.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace BluetoothTests {
namespace {

using Platform::BluetoothModule;
using Bytes = std::vector<uint8_t>;

Bytes Body(unsigned build, size_t size) { return TestSupport::DfuBody(build, size); }

class BluetoothInstallerTest : public BootImageTests::BootImageTest {
protected:
    void SetUp() override
    {
        BootImageTest::SetUp();
        MakeFolder("/tmp");
    }

    // The DFU file of the body, as a package carries it.
    std::string DfuFileOf(const Bytes& body)
    {
        const std::string path = "/tmp/made.dfu";
        EXPECT_EQ(0, Boot::DfuWriteFile(path, body.data(), body.size(), 0x0100, 0x0001, 0x0A12));
        std::string file = ReadFile(path);
        std::remove(Host(path).c_str());
        return file;
    }

    int Install(int32_t version, const std::string& data)
    {
        Pack(6, version, data);
        Boot::BluetoothInstaller installer;
        TestSupport::StdoutCapture capture;
        int status = Run(installer);
        output_ = capture.Text();
        return status;
    }

    Bytes Firmware() const
    {
        std::string text = ReadFile(BluetoothModule::kFirmwareFile);
        return Bytes(text.begin(), text.end());
    }

    std::string output_;
};

TEST_F(BluetoothInstallerTest, ANewBuildIsDownloadedAndTheModuleRunsIt)
{
    auto module = Platform::InstallBluetoothModule();
    const Bytes body = Body(1300, 5000);
    EXPECT_EQ(1, Install(1300, DfuFileOf(body)));
    EXPECT_EQ(body, module->Firmware());
    EXPECT_EQ(body, Firmware());
    EXPECT_EQ(1300u, module->Build());
    EXPECT_EQ((std::vector<std::string>{"-- Begin Bluetooth Update --", "Opening Bluetooth device /dev/ser1.",
                                        "Success to exiting mux mode.", "Resetting Bluetooth device.",
                                        "Bluetooth device version = 1234. Update version = 1300",
                                        "Write 'BOOT 1' successful to bluetooth device.",
                                        "-- Bluetooth Update Complete --"}),
              LogLines());
    EXPECT_NE(std::string::npos, output_.find("Device updated successfully.")) << output_;
    EXPECT_EQ(progress_.reports.front(), std::make_pair(20, std::string("Begin Bluetooth Update")));
    EXPECT_EQ(progress_.reports.back().second, "End Bluetooth Update");
    EXPECT_EQ(static_cast<int>(kBase + static_cast<float>(entry_.size) * kScale), progress_.reports.back().first);
    EXPECT_TRUE(Exists(Boot::BluetoothInstaller::kImagePath));
    // The port's parity is off again once the loader is left.
    EXPECT_FALSE(module->Attributes().c_cflag & PARENB);
    EXPECT_EQ((std::vector<std::string>{"devc-serusb", "devc-serscif -b115200 -I4096 -O4096 scifb1", "waitfor /dev/ser1"}),
              Platform::CommandRecord::Texts());
}

TEST_F(BluetoothInstallerTest, TheModuleIsLeftAloneWhenNothingIsToBeDone)
{
    struct Case {
        const char* name;
        bool module;
        bool mute;
        int32_t version;
        int result;
        const char* lastLine;
        // How long the module takes from the reset to its banner; whether the banner is read
        // (the installer reads what came 3 s after the reset).
        std::chrono::milliseconds bootTime;
        bool bannerRead;
    };
    const int32_t factory = static_cast<int32_t>(BluetoothModule::kFactoryBuild);
    const char* const current = "Bluetooth firmware is already updated. Skipping installation.";
    const Case cases[] = {
        {"same build", true, false, factory, 1, current, std::chrono::milliseconds(500), true},
        {"no module answers", true, true, 1300, 1, current, std::chrono::milliseconds(500), false},
        {"no port at all", false, false, 1300, 0, "Error opening Bluetooth device.  Aborting.",
         std::chrono::milliseconds(500), false},
        {"a banner just inside the 3 s", true, false, factory, 1, current, std::chrono::milliseconds(2990), true},
        {"a banner just after the 3 s", true, false, factory, 1, current, std::chrono::milliseconds(3010), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::ResetSimulation();
        SetUp();
        std::shared_ptr<BluetoothModule> module;
        if (c.module) {
            module = Platform::InstallBluetoothModule();
            module->SetMute(c.mute);
            module->SetBootTime(c.bootTime);
        }
        EXPECT_EQ(c.result, Install(c.version, DfuFileOf(Body(1300, 100))));
        EXPECT_EQ(c.lastLine, LastLogLine());
        EXPECT_FALSE(Exists(Boot::BluetoothInstaller::kImagePath));
        EXPECT_FALSE(Exists(BluetoothModule::kFirmwareFile));
        EXPECT_EQ(c.bannerRead, Logged("Bluetooth device version = 1234. Update version = 1234"));
        if (c.module && !c.bannerRead) {
            EXPECT_EQ(std::make_pair(100, std::string("No Wt32i Chip in this Hardware")), progress_.reports.back());
        }
    }
}

TEST_F(BluetoothInstallerTest, FailuresOnTheWayEndTheInstall)
{
    struct Case {
        const char* name;
        std::function<void(BluetoothModule&)> arrange;
        bool brokenFile;
        int result;
        const char* lastLine;
        std::vector<std::string> printed;  // in this order
    };
    const Case cases[] = {
        {"refused file", [](BluetoothModule&) {}, true, 301, "DFU file error.  Aborting.", {}},
        {"loader's link never comes up", [](BluetoothModule& m) { m.LoseHostFrames(1 << 20); }, false, 0,
         "Timeout while connecting to device.", {}},
        {"a block refused", [](BluetoothModule& m) { m.FailRequest(1, 2, 1000); }, false, 0, "DFU upgrade error.", {}},
        // The loader stays in its application state; the download is still tried, and finds that.
        {"the switch to DFU mode failed",
         [](BluetoothModule& m) { m.FailRequest(9, 1, 1); },
         false,
         0,
         "DFU upgrade error.",
         {"ERROR: device reports DFU cannot download!\n", "Could not put device into DFU mode\n",
          "BCSP initializing..", "getting state\n", "ERROR: invalid state 0.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::ResetSimulation();
        SetUp();
        auto module = Platform::InstallBluetoothModule();
        c.arrange(*module);
        std::string file = DfuFileOf(Body(1300, 2000));
        if (c.brokenFile) {
            file[100] ^= 0x5A;  // the suffix's CRC no longer fits
        }
        EXPECT_EQ(c.result, Install(1300, file));
        EXPECT_EQ(c.lastLine, LastLogLine());
        size_t at = 0;
        for (const std::string& text : c.printed) {
            at = output_.find(text, at);
            ASSERT_NE(std::string::npos, at) << text << " in\n" << output_;
        }
        EXPECT_FALSE(Exists(BluetoothModule::kFirmwareFile));
        EXPECT_FALSE(module->Attributes().c_cflag & PARENB);
    }
}

TEST_F(BluetoothInstallerTest, TheUsbPortComesFirst)
{
    auto usb = Platform::InstallBluetoothModule("/dev/serusb1");
    auto scif = Platform::InstallBluetoothModule("/dev/ser1");
    scif->SetMute(true);
    const Bytes body = Body(1400, 300);
    EXPECT_EQ(1, Install(1400, DfuFileOf(body)));
    EXPECT_TRUE(Logged("Opening Bluetooth device /dev/serusb1."));
    EXPECT_EQ(body, usb->Firmware());
}

TEST(BluetoothBannerTest, TheBuildIsTheNumberAfterBuild)
{
    struct Case {
        std::string banner;
        bool known;
        long long build;
    };
    const Case cases[] = {
        {std::string("Firmware 4.1\0\0 build 1234\r\nREADY.\r\n", 34), true, 1234},
        {"build 7 then build 8", true, 7},
        {"no number here", false, 0},
        {"build x", false, 0},
        {"trailing build ", false, 0},
        {"build 99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        long long build = 0;
        EXPECT_EQ(c.known, Boot::BluetoothInstaller::BannerBuild(c.banner.data(), c.banner.size(), build));
        EXPECT_EQ(c.build, build);
    }
}

}  // namespace
}  // namespace BluetoothTests
