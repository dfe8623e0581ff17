// The touch installer's two paths: a tune file loaded by the Atmel controller, or the tune handed
// to the UICO controller's driver chunk by chunk.

#include "tests/support/BootImageTest.h"

#include "bootloader/install/TouchInstaller.h"
#include "platform/simulation/FirmwareTargets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>

namespace BootImageTests {
namespace {

using Platform::AtmelTuneDevice;
using Platform::TouchDuraDevice;

class TouchInstallerTest : public BootImageTest {
protected:
    // Packs data as the one firmware component, then runs a fresh installer over it. The returned
    // value is the installer's result: 1 on success, 0 on the failures tested below.
    int Install(const std::string& data)
    {
        Pack(9, 7, data);
        Boot::TouchInstaller installer;
        return Run(installer);
    }
};

// These three log lines begin every run whose firmware file is read and passes its check, and both
// controller paths append to them.
const std::vector<std::string> kOpening{"-- Begin Touch Update --", "Touch: Allocate buffer for firmware",
                                        "Touch: Good touch firmware file crc"};

// Takes lines by value so kOpening itself is never changed, and returns it with more appended; for
// example, the three opening lines plus two give five.
std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST_F(TouchInstallerTest, UicoControllerTakesTheTuneThroughItsDriver)
{
    // The UICO driver is registered and running by default, and no Atmel node exists, so the
    // installer takes the driver path.
    auto uico = Platform::InstallUicoTouch();
    const std::string data = RandomBytes(1500, 10);
    EXPECT_EQ(1, Install(data));

    // The UICO path ends with a completion line carrying the device's program status, 0 here.
    EXPECT_EQ(Then(kOpening, {"Touch: Programming UICO tune", "-- Touch Update Complete -- Status 0"}), LogLines());
    // There are exactly two progress reports: 20 percent at the start, then the middle percent
    // with the controller named.
    ASSERT_EQ(2u, progress_.reports.size());
    EXPECT_EQ(std::make_pair(20, std::string("Begin Touch Update")), progress_.reports[0]);
    EXPECT_EQ(std::make_pair(MiddlePercent(), std::string("Updating UICO Touch...")), progress_.reports[1]);
    const auto programmed = uico->Programmed();
    ASSERT_EQ(1u, programmed.size());
    // All 1500 bytes arrive as one programmed tune, so the driver receives the whole tune in
    // order.
    EXPECT_TRUE(data == std::string(programmed[0].tune.begin(), programmed[0].tune.end()));
    // The UICO path never writes the tune file that the Atmel path uses.
    EXPECT_FALSE(Exists("/tmp/tune.xcfg"));
}

// What either controller took is kept in the device root's .host/ folder, for a person to see.
TEST_F(TouchInstallerTest, TheProgrammedTuneIsKeptInTheDeviceRoot)
{
    auto uico = Platform::InstallUicoTouch();
    const std::string data = RandomBytes(1500, 17);
    // ASSERT rather than EXPECT, because the later checks compare against this first tune.
    ASSERT_EQ(1, Install(data));
    EXPECT_TRUE(data == ReadFile(TouchDuraDevice::kTuneFile));
    uico->SetProgramStatus(1);
    // A non-zero program status fails the second install, and the kept file still holds the first
    // tune: a failed run does not overwrite it.
    EXPECT_EQ(0, Install(RandomBytes(30, 18)));
    EXPECT_TRUE(data == ReadFile(TouchDuraDevice::kTuneFile));

    // Registering the Atmel node switches later installs to the Atmel path, which needs /tmp for
    // its tune file.
    Platform::InstallAtmelTouch();
    MakeFolder("/tmp");
    const std::string tune = RandomBytes(900, 19);
    ASSERT_EQ(1, Install(tune));
    EXPECT_TRUE(tune == ReadFile("/.host/touch-firmware.bin"));
}

TEST_F(TouchInstallerTest, UicoStatusZeroAloneIsSuccess)
{
    struct Case {
        int32_t status;
        int result;  // of the program devctl
        int expected;
        const char* statusText;
    };
    // Success needs both device status 0 and a successful devctl. A failed devctl is reported as
    // status -1, even when the device would report 0.
    const Case cases[] = {{0, 0, 1, "0"}, {1, 0, 0, "1"}, {-1, 0, 0, "-1"}, {0, EIO, 0, "-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusText);
        // Each case starts from an empty registry, so the previous driver's settings do not carry
        // over.
        Platform::DeviceRegistry::Reset();
        auto uico = Platform::InstallUicoTouch();
        uico->SetProgramStatus(c.status);
        uico->SetResult(static_cast<int>(TouchDuraDevice::kProgramTune), c.result);
        EXPECT_EQ(c.expected, Install(RandomBytes(40, 11)));
        // statusText is the text expected after the completion line's fixed prefix.
        EXPECT_EQ(std::string("-- Touch Update Complete -- Status ") + c.statusText, LastLogLine());
    }
}

TEST_F(TouchInstallerTest, UicoRefusedChunkIsNotProgrammed)
{
    auto uico = Platform::InstallUicoTouch();
    // The first chunk is refused with EINVAL, which the log reports as error 22.
    uico->SetResult(static_cast<int>(TouchDuraDevice::kNextChunk), EINVAL);
    EXPECT_EQ(0, Install(RandomBytes(2100, 12)));
    // Only one command reaches the driver: the installer stops at the first refused chunk and
    // never sends kProgramTune.
    EXPECT_EQ(std::vector<int>{static_cast<int>(TouchDuraDevice::kNextChunk)}, uico->CommandCodes());
    EXPECT_TRUE(uico->Programmed().empty());
    // The 2100 bytes make three chunks here, and the chunk count in the message starts at 1.
    EXPECT_EQ("Touch: driver refused chunk 1 of 3 (error 22), nothing programmed", LastLogLine());
}

TEST_F(TouchInstallerTest, AtmelControllerLoadsTheTuneFile)
{
    // Both nodes exist; the installer takes the Atmel path.
    auto uico = Platform::InstallUicoTouch();
    auto atmel = Platform::InstallAtmelTouch();
    MakeFolder("/tmp");
    const std::string data = RandomBytes(5000, 13);
    EXPECT_EQ(1, Install(data));

    // No completion line on this path.
    EXPECT_EQ(Then(kOpening, {"Touch: Programming ATMEL tune"}), LogLines());
    ASSERT_EQ(2u, progress_.reports.size());
    EXPECT_EQ(std::make_pair(MiddlePercent(), std::string("Updating Atmel Touch...")), progress_.reports[1]);
    EXPECT_TRUE(data == ReadFile("/tmp/tune.xcfg"));
    const auto commands = atmel->Log();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(AtmelTuneDevice::kLoadTune, static_cast<unsigned>(commands[0].command));
    // The load command carries a fixed 32-byte buffer: the 14-character path followed by zero
    // bytes.
    std::string buffer(32, '\0');
    std::memcpy(&buffer[0], "/tmp/tune.xcfg", 14);
    EXPECT_EQ(buffer, std::string(commands[0].data.begin(), commands[0].data.end()));
    const auto loaded = atmel->Loaded();
    ASSERT_EQ(1u, loaded.size());
    // The device loaded from the path named in the command and got the bytes the installer wrote
    // there.
    EXPECT_EQ("/tmp/tune.xcfg", loaded[0].path);
    EXPECT_TRUE(data == std::string(loaded[0].tune.begin(), loaded[0].tune.end()));
    // The UICO driver is not tried once the Atmel node opens.
    EXPECT_EQ(0, uico->OpenCount());
}

TEST_F(TouchInstallerTest, AtmelFailuresAreFailures)
{
    struct Case {
        const char* name;
        bool tmpFolder;
        int loadResult;
        int expected;
        const char* lastLine;
    };
    // A refused load leaves the programming line last. A missing /tmp fails before any load, with
    // its own line.
    const Case cases[] = {
        {"load refused", true, EIO, 0, "Touch: Programming ATMEL tune"},
        {"no /tmp", false, 0, 0, "Touch: invalid tune file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::DeviceRegistry::Reset();
        // The registry reset leaves files alone, so the previous case's /tmp is removed by hand.
        // The error_code overload keeps a missing folder from throwing.
        std::error_code error;
        std::filesystem::remove_all(Host("/tmp"), error);
        if (c.tmpFolder) {
            MakeFolder("/tmp");
        }
        auto atmel = Platform::InstallAtmelTouch();
        // A load result of 0 lets the device accept the load.
        atmel->SetResult(static_cast<int>(AtmelTuneDevice::kLoadTune), c.loadResult);
        EXPECT_EQ(c.expected, Install(RandomBytes(64, 14)));
        EXPECT_EQ(c.lastLine, LastLogLine());
    }
}

TEST_F(TouchInstallerTest, ALinkPlantedAtTheTuneFileIsReplacedNotFollowed)
{
    auto atmel = Platform::InstallAtmelTouch();
    MakeFolder("/tmp");
    WriteFile("/fs/etfs/config/keep.txt", "precious");
    // Points the tune path at a file outside /tmp before the install runs.
    ASSERT_EQ(0, ::symlink(Host("/fs/etfs/config/keep.txt").c_str(), Host("/tmp/tune.xcfg").c_str()));
    const std::string data = RandomBytes(700, 15);
    EXPECT_EQ(1, Install(data));

    // The link target keeps its content, so the installer did not write through the link.
    EXPECT_EQ("precious", ReadFile("/fs/etfs/config/keep.txt"));
    struct stat info;
    ASSERT_EQ(0, ::lstat(Host("/tmp/tune.xcfg").c_str(), &info));
    // lstat does not follow links, so this shows the path is now a regular file rather than the
    // link.
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_TRUE(data == ReadFile("/tmp/tune.xcfg"));
    // Nothing but the tune file is left in /tmp.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(Host("/tmp")), std::filesystem::directory_iterator()));
}

TEST_F(TouchInstallerTest, WithoutEitherNodeTheDriverIsNotRunning)
{
    // Covers two setups with the same outcome: no touch node registered at all, and a UICO driver
    // registered but not started.
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "UICO driver not started" : "no touch driver at all");
        Platform::DeviceRegistry::Reset();
        std::shared_ptr<TouchDuraDevice> uico;
        if (registered) {
            uico = Platform::InstallUicoTouch(false);
        }
        // progress_ lives across iterations, so it is cleared first to count only this run's
        // reports.
        progress_.reports.clear();
        EXPECT_EQ(0, Install(RandomBytes(64, 16)));
        EXPECT_EQ("Touch: driver is not running", LastLogLine());
        // Only the opening progress report is made before the run gives up.
        EXPECT_EQ(1u, progress_.reports.size());
        if (uico) {
            // No command reached the registered but stopped driver.
            EXPECT_TRUE(uico->Log().empty());
        }
    }
}

TEST_F(TouchInstallerTest, FirmwareThatCannotBeReadWholeIsNeverHandedOver)
{
    auto uico = Platform::InstallUicoTouch();
    // The component cannot be read whole, so the run must stop before any controller is tried.
    PackCutShort(9, 7, RandomBytes(100, 17), 101);
    Boot::TouchInstaller installer;
    EXPECT_EQ(0, Run(installer));
    EXPECT_EQ(0, uico->OpenCount());
    // The run logs the allocation line and three lines in all, so no controller line follows.
    EXPECT_EQ(kOpening[1], LogLines().at(1));
    EXPECT_EQ(3u, LogLines().size());
}

TEST_F(TouchInstallerTest, FirmwareThatChangedSinceItsCheckIsNeverHandedOver)
{
    for (const bool atmelToo : {false, true}) {
        SCOPED_TRACE(atmelToo ? "Atmel" : "UICO");
        // The loop stays inside one test, so each case resets the whole simulation and reruns
        // SetUp by hand.
        Platform::ResetSimulation();
        SetUp();
        MakeFolder("/tmp");
        auto uico = Platform::InstallUicoTouch();
        auto atmel = atmelToo ? Platform::InstallAtmelTouch() : nullptr;
        Pack(9, 7, RandomBytes(100, 18));
        // The component's bytes change after Pack recorded them, so what the install reads no
        // longer matches.
        RewriteComponent(RandomBytes(100, 19));
        Boot::TouchInstaller installer;
        // This path has its own result, 301, which differs from the 0 of the other failures.
        EXPECT_EQ(301, Run(installer));
        EXPECT_EQ(0, uico->OpenCount());
        if (atmel) {
            EXPECT_TRUE(atmel->Log().empty());
        }
        // Neither controller was tried, and no tune file was written.
        EXPECT_FALSE(Exists("/tmp/tune.xcfg"));
        ASSERT_EQ(3u, LogLines().size());
        // find returning 0 checks that the third line begins with the changed-file line for Touch.
        EXPECT_EQ(0u, LogLines()[2].find(ChangedLine("Touch"))) << LogLines()[2];
    }
}

}  // namespace
}  // namespace BootImageTests
