// The Bluetooth module installer (component type 6) against the simulated module: the port
// found and set up, the banner's build compared, the file checked, the loader's link brought up
// and the firmware downloaded; and every way the install ends early.

#include "bootloader/install/BluetoothInstaller.h"
#include "bootloader/install/BcspLink.h"
#include "bootloader/install/DfuImage.h"
#include "platform/Clock.h"
#include "platform/CommandRecord.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/FirmwareTargets.h"
#include "CoreSystem/HardwareManager.h"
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
    ASSERT_FALSE(progress_.reports.empty());
    EXPECT_EQ(progress_.reports.front(), std::make_pair(20, std::string("Begin Bluetooth Update")));
    EXPECT_EQ(progress_.reports.back().second, "End Bluetooth Update");
    EXPECT_EQ(static_cast<int>(kBase + static_cast<float>(entry_.size) * kScale), progress_.reports.back().first);
    EXPECT_TRUE(Exists(Boot::BluetoothInstaller::kImagePath));
    // The port's parity is off again once the loader is left.
    EXPECT_FALSE(module->Attributes().c_cflag & PARENB);
    EXPECT_EQ((std::vector<std::string>{"devc-serusb", "devc-serscif -b115200 -I4096 -O4096 scifb1", "waitfor /dev/ser1"}),
              Platform::CommandRecord::Texts());
}

TEST_F(BluetoothInstallerTest, FirmwareThatChangedSinceItsCheckNeverReachesTheModule)
{
    auto module = Platform::InstallBluetoothModule();
    Pack(6, 1300, DfuFileOf(Body(1300, 5000)));
    RewriteComponent(DfuFileOf(Body(1301, 5000)));
    Boot::BluetoothInstaller installer;
    TestSupport::StdoutCapture capture;
    EXPECT_EQ(301, Run(installer));
    EXPECT_EQ(0u, LastLogLine().find(ChangedLine("Bluetooth"))) << LastLogLine();
    EXPECT_EQ(BluetoothModule::kFactoryBuild, module->Build());
    EXPECT_FALSE(Exists(Boot::BluetoothInstaller::kImagePath));
    EXPECT_FALSE(Exists(BluetoothModule::kFirmwareFile));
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
            ASSERT_FALSE(progress_.reports.empty());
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
        {"refused file", [](BluetoothModule&) {}, true, 301, "DFU: the suffix's CRC is 0x", {}},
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
        EXPECT_EQ(0u, LastLogLine().find(c.lastLine)) << LastLogLine();
        if (c.brokenFile) {
            // The device's own line stays, the reason follows it.
            const std::vector<std::string> lines = LogLines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ("DFU file error.  Aborting.", lines[lines.size() - 2]);
        }
        size_t at = 0;
        for (const std::string& text : c.printed) {
            at = output_.find(text, at);
            ASSERT_NE(std::string::npos, at) << text << " in\n" << output_;
        }
        EXPECT_FALSE(Exists(BluetoothModule::kFirmwareFile));
        EXPECT_FALSE(module->Attributes().c_cflag & PARENB);
    }
}

// What the module takes, as it takes it: the mux-exit frame, the reset command with its
// terminating NUL (10 bytes), "BOOT 1" without one; then the loader's link, which the host brings
// up a second time 200 ms after the DFU reset (its first sync within the 8 passes of 20 ms after
// that, every 8th pass sending one).
TEST_F(BluetoothInstallerTest, TheModuleTakesTheCommandsAndTheSecondLinkUpWaits200Milliseconds)
{
    auto module = Platform::InstallBluetoothModule();
    ASSERT_EQ(1, Install(1300, DfuFileOf(Body(1300, 500))));
    const std::vector<BluetoothModule::Write> writes = module->Writes();
    std::vector<std::string> text;
    for (const BluetoothModule::Write& write : writes) {
        if (write.mode != BluetoothModule::Mode::Loader) {
            text.emplace_back(write.bytes.begin(), write.bytes.end());
        }
    }
    ASSERT_EQ(3u, text.size());
    EXPECT_EQ(std::string("\xBF\xFF\x00\x11SET CONTROL MUX 0\x00", 22), text[0]);
    EXPECT_EQ(std::string("\r\nRESET\r\n\0", 10), text[1]);
    EXPECT_EQ("\r\nBOOT 1\r\n", text[2]);

    // The loader's writes: syncs until the first link is up, the DFU requests that detach and
    // reset the loader, then the syncs of the second link-up.
    const Bytes sync(Boot::kBcspSyncFrame, Boot::kBcspSyncFrame + Boot::kBcspLinkFrameLength);
    size_t firstData = 0;
    size_t secondSync = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].mode != BluetoothModule::Mode::Loader) {
            continue;
        }
        if (writes[i].bytes != sync && firstData == 0) {
            firstData = i;
        } else if (writes[i].bytes == sync && firstData != 0) {
            secondSync = i;
            break;
        }
    }
    ASSERT_NE(0u, secondSync);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(writes[secondSync].at -
                                                                           writes[secondSync - 1].at);
    // The reset's reply is taken within a pass, then 200 ms, then up to 7 passes before a sync.
    EXPECT_GE(gap.count(), 200);
    EXPECT_LE(gap.count(), 200 + 7 * 20 + 30);
}

// On M2 hardware the installer drives the module's enable line low (GPIO port 1 bit 1, the other
// outputs of the port kept) and waits 1.5 s before it opens the port; elsewhere it leaves the
// line alone. A module that does not answer the reset is waited for 3 s, and then 5 s more.
TEST_F(BluetoothInstallerTest, TheEnableLineOnM2AndTheWaitsForAModuleThatDoesNotAnswer)
{
    constexpr uint64_t kPort1Output = 0xE6051008;
    for (const char* family : {"M2", "E2"}) {
        SCOPED_TRACE(family);
        Platform::ResetSimulation();
        SetUp();
        TestSupport::ScopedEnvironment environment("DEVICEFAMILY", family);
        CoreSystem::Hardware::Manager::ResetForTest();
        Platform::PhysicalMemory::SetWord(kPort1Output, 0x0000F00F);
        auto module = Platform::InstallBluetoothModule();
        module->SetMute(true);
        const auto start = Platform::Clock::Monotonic();
        EXPECT_EQ(1, Install(1300, DfuFileOf(Body(1300, 100))));
        const bool m2 = std::string(family) == "M2";
        EXPECT_EQ(m2 ? 0x0000F00Du : 0x0000F00Fu, Platform::PhysicalMemory::GetWord(kPort1Output));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic() - start);
        const int64_t expected = (m2 ? 1500 : 0) + 3000 + 5000;
        EXPECT_GE(took.count(), expected);
        EXPECT_LE(took.count(), expected + 50);
    }
    // The port is opened only after the 1.5 s: a module that answers sees its first byte then.
    Platform::ResetSimulation();
    SetUp();
    TestSupport::ScopedEnvironment environment("DEVICEFAMILY", "M2");
    CoreSystem::Hardware::Manager::ResetForTest();
    auto module = Platform::InstallBluetoothModule();
    const auto start = Platform::Clock::Monotonic();
    EXPECT_EQ(1, Install(static_cast<int32_t>(BluetoothModule::kFactoryBuild), DfuFileOf(Body(1300, 100))));
    const std::vector<BluetoothModule::Write> writes = module->Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_GE(writes.front().at - start, std::chrono::milliseconds(1500));
    EXPECT_LE(writes.front().at - start, std::chrono::milliseconds(1550));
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
