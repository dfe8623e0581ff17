// The co-processor installer: programs stopped, image file written, SPI master and K38 driver
// started again, and the co-processor sent to its loader.

#include "tests/support/BootImageTest.h"
#include "tests/support/FailingListing.h"

#include "bootloader/install/K38Installer.h"
#include "platform/simulation/FirmwareTargets.h"

#include <sys/stat.h>
#include <unistd.h>

namespace BootImageTests {
namespace {

using Platform::CommandRecord;
using Platform::Programs;

// Each test starts the co-processor by hand, then reads the command record, the simulated CAN
// device and the captured stdout to see what the K38 installer did.
class K38InstallerTest : public BootImageTest {
protected:
    // The co-processor and the programs around it as they run on the device.
    std::shared_ptr<Platform::CanDevice> StartCoProcessor()
    {
        MakeFolder("/fs/etfs");
        auto can = Platform::InstallCoProcessor();
        // Marks the programs the installer must stop as running, so their stop shows in the
        // record.
        for (const char* program : {"ProductionTest", "dev-can-m2", "io-interface-e2"}) {
            Programs::MarkRunning(program, true);
        }
        Platform::System("/fs/etfs/os/spi-master -u1 -d msiof channel=1");
        Platform::System("/fs/etfs/os/k38-spi");
        // Cleared so the record holds only the installer's own commands.
        CommandRecord::Clear();
        return can;
    }

    int Install(const std::string& data)
    {
        Pack(17, 38, data);
        Boot::K38Installer installer;
        // Captures the installer's console output into output_ for the timeout checks.
        TestSupport::StdoutCapture capture;
        int status = Run(installer);
        output_ = capture.Text();
        return status;
    }

    std::string output_;
};

// The five stop commands in the order the installer must send them.
const std::vector<std::string> kStops{"slay -f ProductionTest", "slay -f dev-can-m2", "slay -f k38-spi",
                                      "slay -f io-interface-e2", "slay -f spi-master"};

TEST_F(K38InstallerTest, StopsWritesRestartsAndRebootsInThatOrder)
{
    auto can = StartCoProcessor();
    // The SPI master notes whether the whole image stood in its file when it was started.
    const std::string data = RandomBytes(4000, 20);
    std::string imageAtStart;
    // The handler reads the image file at the moment the SPI master starts, proving the file was
    // complete before the restart; it also creates the node the installer waits for.
    Programs::Register("spi-master", [&](Platform::ProgramCall&) {
        imageAtStart = ReadFile(Boot::K38Installer::kImagePath);
        Programs::MarkRunning("spi-master", true);
        Platform::CreateNode("/dev/spi1");
        return 0;
    });
    const auto start = Platform::Clock::Monotonic();
    EXPECT_EQ(1, Install(data));

    std::vector<std::string> commands = kStops;
    commands.push_back("/fs/etfs/os/spi-master -u1 -d msiof channel=1");
    commands.push_back("/fs/etfs/os/k38-spi");
    // Stops first, then the SPI master's unit 1, then the K38 driver; nothing else.
    EXPECT_EQ(commands, CommandRecord::Texts());
    EXPECT_TRUE(data == imageAtStart);
    EXPECT_TRUE(data == ReadFile(Boot::K38Installer::kImagePath));

    for (const char* stopped : {"ProductionTest", "dev-can-m2", "io-interface-e2"}) {
        EXPECT_FALSE(Programs::IsRunning(stopped)) << stopped;
    }
    EXPECT_TRUE(Programs::IsRunning("spi-master"));
    EXPECT_TRUE(Programs::IsRunning("k38-spi"));
    ASSERT_EQ(1u, can->Log().size());
    EXPECT_EQ(Platform::CanDevice::kRebootToLoader, static_cast<unsigned>(can->Log()[0].command));
    // The reboot command carries a single byte.
    EXPECT_EQ(std::vector<uint8_t>{Boot::K38Installer::kRebootToLoaderByte}, can->Log()[0].data);
    EXPECT_EQ(1, can->LoaderReboots());

    EXPECT_EQ((std::vector<std::string>{"-- Begin K38 Update --", "K38: Allocate buffer for K38 binary",
                                        "K38: Finish writing K38 file to filesystem"}),
              LogLines());
    const std::vector<std::pair<int, std::string>> reports{
        {20, "Begin K38 Update"}, {90, "Reboot K38 to its Bootloader"}, {100, "Reboot K38 to its Bootloader"}};
    EXPECT_EQ(reports, progress_.reports);
    // At least one second passes between restart and reboot.
    EXPECT_GE(Platform::Clock::Monotonic() - start, std::chrono::seconds(1));
}

TEST_F(K38InstallerTest, DriversThatNeverComeUpDoNotFailTheInstall)
{
    struct Case {
        const char* name;
        bool coProcessor;  // the device and its drivers are there, but their nodes never appear
    };
    for (const Case& c : {Case{"silent drivers", true}, Case{"no co-processor at all", false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean simulation on virtual time, so the long waits cost no real
        // time.
        Platform::ResetSimulation();
        Platform::Clock::UseVirtualTime(true);
        MakeFolder("/fs/etfs");
        std::shared_ptr<Platform::CanDevice> can;
        if (c.coProcessor) {
            can = Platform::InstallCoProcessor();
            // The drivers run but their nodes never appear, so each wait runs to its timeout.
            Programs::SetNodesAppear("k38-spi", false);
            Programs::SetNodesAppear("spi-master", false);
        }
        const auto start = Platform::Clock::Monotonic();
        EXPECT_EQ(1, Install(RandomBytes(300, 21)));
        EXPECT_NE(std::string::npos, output_.find("waitfor timeout /dev/spi1"));
        EXPECT_NE(std::string::npos, output_.find("waitfor timeout /dev/can0"));
        EXPECT_NE(std::string::npos, output_.find("no file descriptor for CAN0 SPI\n"));
        // The waits add up to at least 11 seconds of clock time, yet the install still reports
        // success.
        EXPECT_GE(Platform::Clock::Monotonic() - start, std::chrono::seconds(11));
        if (can) {
            EXPECT_TRUE(can->Log().empty());
        }
        // The bar still ends at 100; reports are cleared so the next case's check sees only its
        // own.
        EXPECT_EQ(100, progress_.reports.back().first);
        progress_.reports.clear();
    }
}

TEST_F(K38InstallerTest, EverySpiMasterUnitThatRanRunsAgain)
{
    // The device's bring-up started unit 0 for the PIC: stopping the SPI master stopped it too,
    // and a PIC component after this one needs it back.
    auto can = StartCoProcessor();
    // Started without the /fs/etfs/os prefix; on restart it comes back under that path.
    Platform::System("spi-master -u0 -d msiof channel=0");
    CommandRecord::Clear();
    EXPECT_EQ(1, Install(RandomBytes(50, 26)));

    std::vector<std::string> commands = kStops;
    commands.push_back("/fs/etfs/os/spi-master -u1 -d msiof channel=1");
    // Every unit that ran is restarted, unit 1 before unit 0, and both before the K38 driver.
    commands.push_back("/fs/etfs/os/spi-master -u0 -d msiof channel=0");
    commands.push_back("/fs/etfs/os/k38-spi");
    EXPECT_EQ(commands, CommandRecord::Texts());
    EXPECT_TRUE(Exists("/dev/spi0"));
    EXPECT_TRUE(Exists("/dev/spi1"));
    EXPECT_EQ(1, can->LoaderReboots());
}

TEST_F(K38InstallerTest, ADevFolderThatCannotBeListedStopsNothing)
{
    // Taken for an empty folder, a failed listing would stop the SPI master and start only the
    // co-processor's unit again: the PIC's bus would be gone without a word.
    auto can = StartCoProcessor();
    Platform::System("spi-master -u0 -d msiof channel=0");
    CommandRecord::Clear();
    int status = 0;
    {
        // Listings of /dev fail while this object lives; it goes out of scope before the checks.
        TestSupport::FailingListing failing(Host("/dev"), 3);
        status = Install(RandomBytes(50, 27));
    }
    EXPECT_EQ(0, status);
    // The installer gives up before stopping anything, so no command is recorded and the SPI
    // master keeps running.
    EXPECT_TRUE(CommandRecord::Texts().empty());
    EXPECT_TRUE(Programs::IsRunning("spi-master"));
    EXPECT_EQ(0, can->LoaderReboots());
    EXPECT_NE(std::string::npos, LastLogLine().find("Could not list the SPI master's units in /dev"));
}

TEST_F(K38InstallerTest, AnExistingImageFileIsReplaced)
{
    StartCoProcessor();
    WriteFile("/fs/etfs/config/keep.txt", "precious");
    MakeFolder("/fs/etfs/temp");
    // Whatever stood there, a file or a link, gives way to the new image; a link's target stays.
    ASSERT_EQ(0, ::symlink(Host("/fs/etfs/config/keep.txt").c_str(), Host(Boot::K38Installer::kImagePath).c_str()));
    const std::string data = RandomBytes(10, 22);
    EXPECT_EQ(1, Install(data));
    EXPECT_EQ(data, ReadFile(Boot::K38Installer::kImagePath));
    EXPECT_EQ("precious", ReadFile("/fs/etfs/config/keep.txt"));
    struct stat info;
    // lstat does not follow links, so a regular file here shows the link itself was replaced.
    ASSERT_EQ(0, ::lstat(Host(Boot::K38Installer::kImagePath).c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // Shorter than the first image, so an exact match proves the old content is gone.
    const std::string newer = RandomBytes(5, 23);
    EXPECT_EQ(1, Install(newer));
    EXPECT_EQ(newer, ReadFile(Boot::K38Installer::kImagePath));
}

TEST_F(K38InstallerTest, AnImageThatCannotBeReadWholeNeverReachesTheCoProcessor)
{
    auto can = StartCoProcessor();
    // The entry claims 1000 bytes but only 900 follow.
    PackCutShort(17, 38, RandomBytes(900, 24), 1000);
    Boot::K38Installer installer;
    EXPECT_EQ(0, Run(installer));
    EXPECT_FALSE(Exists(Boot::K38Installer::kImagePath));
    // The programs were already stopped when the read failed; only the stop commands are recorded,
    // none of the restarts.
    EXPECT_EQ(kStops, CommandRecord::Texts());
    EXPECT_EQ(0, can->LoaderReboots());
    EXPECT_NE(std::string::npos, LastLogLine().find("Could not read the whole K38 binary"));
}

TEST_F(K38InstallerTest, AnImageThatChangedSinceItsCheckNeverReachesTheCoProcessor)
{
    auto can = StartCoProcessor();
    Pack(17, 38, RandomBytes(900, 26));
    RewriteComponent(RandomBytes(900, 27));
    Boot::K38Installer installer;
    // 301 is the result for an image whose bytes no longer match its check.
    EXPECT_EQ(301, Run(installer));
    EXPECT_FALSE(Exists(Boot::K38Installer::kImagePath));
    EXPECT_EQ(kStops, CommandRecord::Texts());
    EXPECT_EQ(0, can->LoaderReboots());
    EXPECT_EQ(0u, LastLogLine().find(ChangedLine("K38"))) << LastLogLine();
}

TEST_F(K38InstallerTest, AnImageFileThatCannotBeWrittenNeverSendsTheCoProcessorToItsLoader)
{
    auto can = StartCoProcessor();
    // A file where the image folder belongs.
    WriteFile("/fs/etfs/temp", "not a folder");
    EXPECT_EQ(0, Install(RandomBytes(100, 25)));
    EXPECT_EQ("K38: Could not write K38 file to filesystem", LastLogLine());
    // Stops only: no restart and no reboot after the failed write.
    EXPECT_EQ(kStops, CommandRecord::Texts());
    EXPECT_EQ(0, can->LoaderReboots());
}

}  // namespace
}  // namespace BootImageTests
