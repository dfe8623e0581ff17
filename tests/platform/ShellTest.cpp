/*
 * Checks the simulated shell behind Platform::System and the calls around it. System returns wait
 * statuses. Each command is recorded with whether it was played, and file tools act on mapped
 * device paths. Quoted text is taken literally, and link targets are mapped. Drivers make device
 * nodes appear and disappear, and waitfor polls in virtual time. Background programs and spawns
 * are marked running, and a played program's output is captured.
 */
#include "tests/support/DeviceTest.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using Platform::CommandRecord;
using Platform::Programs;
using Platform::System;

class ShellTest : public TestSupport::DeviceTest {};

TEST_F(ShellTest, ExitStatusComesBackAsWaitStatus)
{
    // The exit code comes back shifted left by eight, as in a wait status: exit 3 gives 3 × 256 =
    // 768, and false gives 256.
    EXPECT_EQ(System("exit 3"), 768);
    EXPECT_EQ(System("true"), 0);
    EXPECT_EQ(System("false"), 256);
    // With && the exit is skipped after false, so false's 256 stands; with || the exit runs and
    // gives 4 << 8 = 1024.
    EXPECT_EQ(System("false && exit 4"), 256);
    EXPECT_EQ(System("false || exit 4"), 4 << 8);
    EXPECT_EQ(System("false; true"), 0);
    // An unclosed quote is a syntax error, reported as exit code 2, that is 512.
    EXPECT_EQ(System("echo 'unclosed"), 2 << 8);
}

TEST_F(ShellTest, EveryCommandIsRecordedInOrder)
{
    System("setconf _CS_LIBPATH /proc/boot:/tmp");
    System("rm -f /tmp/none");
    System("mkqnx6fs -q /dev/hd0t177 | cat");
    auto entries = CommandRecord::Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "setconf _CS_LIBPATH /proc/boot:/tmp");
    EXPECT_FALSE(entries[0].played);  // a platform program: recorded only
    EXPECT_TRUE(entries[1].played);
    EXPECT_FALSE(entries[2].played);  // pipes are never played
    EXPECT_EQ(CommandRecord::Texts().size(), 3u);
    // The record also reaches a log that can be read through the device path /.host/commands.log.
    EXPECT_NE(ReadFile("/.host/commands.log").find("setconf _CS_LIBPATH"), std::string::npos);
}

TEST_F(ShellTest, ToolsActOnTheMappedPathsOnly)
{
    WriteFile("/fs/etfs/a/one", "1");
    WriteFile("/fs/etfs/a/sub/two", "2");
    WriteFile("/mnt/stick/DvTest", "program");

    // A target of "/fs/etfs/." names the directory, so the copy keeps the file name DvTest.
    EXPECT_EQ(System("cp /mnt/stick/DvTest /fs/etfs/."), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/DvTest"), "program");
    EXPECT_EQ(System("chmod 777 /fs/etfs/DvTest"), 0);
    struct stat info;
    // Host maps the device path to its host path, so stat sees the mode bits chmod actually set.
    ASSERT_EQ(::stat(Host("/fs/etfs/DvTest").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0777u);

    EXPECT_EQ(System("mkdir -p /fs/etfs/x/y"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("/fs/etfs/x/y")));
    EXPECT_EQ(System("rm -rf /fs/etfs/a"), 0);
    EXPECT_FALSE(Exists("/fs/etfs/a"));
    // Without -f, removing a missing file fails; with -f it succeeds.
    EXPECT_NE(System("rm /fs/etfs/missing"), 0);
    EXPECT_EQ(System("rm -f /fs/etfs/missing"), 0);
    // The whole device is never removed.
    EXPECT_NE(System("rm -rf /"), 0);
    EXPECT_TRUE(Exists("/fs/etfs/DvTest"));
}

TEST_F(ShellTest, QuotedPathsAreTakenLiterally)
{
    WriteFile("/fs/keep", "keep");
    WriteFile("/fs/odd name; rm -rf 'fs'", "odd");
    // Each '\'' closes the quote, adds a literal quote and reopens it, so the semicolon and the
    // inner rm are part of the file name, not a second command.
    EXPECT_EQ(System("rm -rf '/fs/odd name; rm -rf '\\''fs'\\'''"), 0);
    EXPECT_FALSE(Exists("/fs/odd name; rm -rf 'fs'"));
    EXPECT_TRUE(Exists("/fs/keep"));
    // Command substitution is never run: the text is a file name like any other.
    EXPECT_EQ(System("rm -f \"/fs/$(rm -rf /fs)\""), 0);
    EXPECT_TRUE(Exists("/fs/keep"));
}

TEST_F(ShellTest, SymbolicLinksPointInsideTheDeviceRoot)
{
    WriteFile("/tmp/services", "services");
    EXPECT_EQ(System("ln -s /tmp/services /etc/services"), 256);  // /etc is missing
    MakeFolder("/etc");
    EXPECT_EQ(System("ln -s /tmp/services /etc/services"), 0);
    EXPECT_EQ(ReadFile("/etc/services"), "services");
    // The stored link target is the host path of the device target.
    EXPECT_EQ(std::filesystem::read_symlink(Host("/etc/services")).string(), Host("/tmp/services"));
}

TEST_F(ShellTest, DriversMakeTheirNodesAppearAndSlayRemovesThem)
{
    // The node name is built from the first argument: "-c4" with its first two characters cut
    // gives "4", so the node is /dev/i2c4.
    Programs::RegisterDriver("i2c-rcar_i2c", Platform::NodeList([](const std::vector<std::string>& argv) {
        return std::vector<std::string>{"/dev/i2c" + argv.at(1).substr(2)};
    }));
    EXPECT_EQ(System("i2c-rcar_i2c -c4 --u4 &"), 0);
    EXPECT_TRUE(Exists("/dev/i2c4"));
    EXPECT_TRUE(Programs::IsRunning("i2c-rcar_i2c"));
    EXPECT_EQ(System("waitfor /dev/i2c4"), 0);

    EXPECT_EQ(System("slay i2c-rcar_i2c"), 0);
    EXPECT_FALSE(Exists("/dev/i2c4"));
    EXPECT_FALSE(Programs::IsRunning("i2c-rcar_i2c"));
    // A second slay finds no running instance and gives exit code 1, that is 256.
    EXPECT_EQ(System("slay i2c-rcar_i2c"), 256);
}

TEST_F(ShellTest, WaitforPollsInVirtualTime)
{
    using namespace std::chrono;
    // The driver's nodes appear 1500 ms after it starts. waitfor returns once the virtual clock
    // passes that delay, and the 1700 ms bound keeps the overshoot of its polling under 200 ms.
    Programs::RegisterDriver("touch-dura", std::vector<std::string>{"/dev/touch-dura"}, milliseconds(1500));
    auto start = Platform::Clock::Monotonic();
    System("touch-dura");
    EXPECT_FALSE(Exists("/dev/touch-dura"));
    EXPECT_EQ(System("waitfor /dev/touch-dura"), 0);
    auto waited = duration_cast<milliseconds>(Platform::Clock::Monotonic() - start).count();
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 1700);

    Programs::RegisterDriver("spi-master", std::vector<std::string>{"/dev/spi0"});
    // The nodes never appear, so waitfor uses up its default wait of kWaitforDefaultSeconds and
    // fails with 256, as it does with an explicit 2 seconds.
    Programs::SetNodesAppear("spi-master", false);
    start = Platform::Clock::Monotonic();
    System("spi-master -u0 -d msiof channel=0");
    EXPECT_EQ(System("waitfor /dev/spi0"), 256);
    EXPECT_EQ(duration_cast<seconds>(Platform::Clock::Monotonic() - start).count(), Platform::kWaitforDefaultSeconds);
    EXPECT_EQ(System("waitfor /dev/spi0 2"), 256);
}

TEST_F(ShellTest, BackgroundProgramsAreMarkedRunning)
{
    WriteFile("/fs/etfs/app/logo", "#!");
    // The program is present in the device root, so it starts in the background and is marked
    // running under its base name, without being played.
    EXPECT_EQ(System("/fs/etfs/app/logo &"), 0);
    EXPECT_TRUE(Programs::IsRunning("logo"));
    EXPECT_FALSE(CommandRecord::Entries().back().played);
}

TEST_F(ShellTest, SpawnStartsPlayableOrPresentPrograms)
{
    WriteFile("/tmp/LinkApp", "#!");
    char arg0[] = "LinkApp";
    char arg1[] = "-b";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = Platform::Spawnv(0, "/tmp/LinkApp", argv);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(Programs::IsRunning("LinkApp"));
    // The record uses the path passed to Spawnv, followed by the arguments after argv[0].
    EXPECT_EQ(CommandRecord::Texts().back(), "/tmp/LinkApp -b");

    errno = 0;
    EXPECT_EQ(Platform::Spawnv(0, "/tmp/missing", argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ShellTest, OutputOfPlayedProgramsReachesTheCaller)
{
    std::string output;
    // echo is played, its output comes back with its trailing newline, and the record marks it as
    // a popen.
    ASSERT_TRUE(Platform::RunForOutput("echo one two", output));
    EXPECT_EQ(output, "one two\n");
    EXPECT_EQ(CommandRecord::Entries().back().kind, "popen");
}

}  // namespace
