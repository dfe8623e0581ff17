/*
 * Tests the process and timing helpers of Utilities under the DeviceTest fixture. The helpers
 * covered are shell commands and their logging, spawning, building argv, waiting for a node or a
 * readable descriptor, monotonic time and deadlines, printing elapsed time, and byte
 * interpolation. Platform::Clock is virtual: SetVirtualNow fixes the time and After schedules an
 * action, so timing results come out exact. StdoutCapture collects what the helpers log.
 */
#include "CoreSystem/Utilities.h"
#include "platform/Devices.h"
#include "platform/simulation/BootFlashDevice.h"
#include "tests/support/DeviceTest.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using CoreSystem::Utilities;
using TestSupport::StdoutCapture;

class ProcessTest : public TestSupport::DeviceTest {};

TEST_F(ProcessTest, RunSystemCommandLogsCommandAndExitCode)
{
    StdoutCapture capture;
    // The result is the raw wait status, 3 << 8 = 768, while the log line shows the exit code, 3.
    EXPECT_EQ(Utilities::RunSystemCommand("exit 3"), 768);
    EXPECT_EQ(capture.Text(), "system exit 3\nsystem shell result is 3\n");
}

TEST_F(ProcessTest, RunCommandForOutputReturnsEverythingWritten)
{
    std::string text(600, 'x');
    // All of the output comes back, including echo's trailing newline.
    EXPECT_EQ(Utilities::RunCommandForOutput("echo " + text), text + "\n");
}

TEST_F(ProcessTest, SpawnLogsPathAndPid)
{
    WriteFile("/tmp/LinkApp", "");
    char arg0[] = "LinkApp";
    char* argv[] = {arg0, nullptr};
    StdoutCapture capture;
    int pid = Utilities::Spawn(0, "/tmp/LinkApp", argv);
    EXPECT_GT(pid, 0);
    // A program that does not exist gives -1. Both calls log their path and pid, the failed one as
    // "pid -1".
    EXPECT_EQ(Utilities::Spawn(0, "/tmp/none", argv), -1);
    EXPECT_EQ(capture.Text(), "spawn /tmp/LinkApp pid " + std::to_string(pid) + "\nspawn /tmp/none pid -1\n");
}

TEST_F(ProcessTest, SpawnAtPriorityRestoresThePriority)
{
    WriteFile("/tmp/prog", "");
    char arg0[] = "prog";
    char* argv[] = {arg0, nullptr};
    int before = Platform::GetPrio(0);
    StdoutCapture capture;
    Utilities::SpawnAtPriority(0, "/tmp/prog", argv, 21);
    // The calling process's priority is the same after the spawn at priority 21 as before it.
    EXPECT_EQ(Platform::GetPrio(0), before);
    // The "nice" line comes first, then the usual spawn line.
    EXPECT_EQ(capture.Text().rfind("nice /tmp/prog prio 21\nspawn /tmp/prog pid ", 0), 0u);
}

TEST_F(ProcessTest, BuildArgvCopiesAtMostMaxargc)
{
    char* argv[11];
    StdoutCapture capture;
    // Only the first 10 of the 12 arguments are kept, with a warning. Slot 10, the last of the 11,
    // holds the terminating null.
    Utilities::BuildArgv(argv, 12, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11");
    EXPECT_EQ(capture.Text(), "Too many arguments, max is now 10\n");
    EXPECT_STREQ(argv[9], "9");
    EXPECT_EQ(argv[10], nullptr);

    char* few[11];
    // With 2 arguments the null goes right after them, at index 2.
    Utilities::BuildArgv(few, 2, "slay", "io-pkt");
    EXPECT_STREQ(few[1], "io-pkt");
    EXPECT_EQ(few[2], nullptr);
}

TEST_F(ProcessTest, WaitForPollsTenTimesASecond)
{
    WriteFile("/dev/present", "");
    {
        StdoutCapture capture;
        EXPECT_TRUE(Utilities::WaitFor("/dev/present", 5));
        // A node that already exists is found at once and logged as 0 seconds.
        EXPECT_EQ(capture.Text(), "waitfor /dev/present 0 sec\n");
    }
    {
        StdoutCapture capture;
        // A timeout of 0 fails even though the node exists.
        EXPECT_FALSE(Utilities::WaitFor("/dev/present", 0));
        EXPECT_EQ(capture.Text(), "waitfor timeout /dev/present\n");
    }
    // A node that appears 2.5 s later is found on a later poll.
    Platform::Clock::After(std::chrono::milliseconds(2500), [this] { WriteFile("/dev/late", ""); });
    {
        StdoutCapture capture;
        EXPECT_TRUE(Utilities::WaitFor("/dev/late", 5));
        // A node that appears at 2.5 s is logged as 2 seconds, so only whole seconds are shown.
        EXPECT_EQ(capture.Text(), "waitfor /dev/late 2 sec\n");
    }
    auto start = Platform::Clock::Monotonic();
    {
        StdoutCapture capture;
        EXPECT_FALSE(Utilities::WaitFor("/dev/never", 3));
        EXPECT_EQ(capture.Text(), "waitfor timeout /dev/never\n");
    }
    // A wait that never succeeds takes exactly 3000 ms of virtual time.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic() - start).count(),
              3000);
}

TEST_F(ProcessTest, WaitReadable)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A 50 ms wait on an empty pipe gives 0.
    EXPECT_EQ(Utilities::WaitReadable(fds[0], 50), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    int result = Utilities::WaitReadable(fds[0], 50);
    // Readable data gives neither 0 (timeout) nor -1 (error).
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    ::close(fds[0]);
    ::close(fds[1]);
    // A descriptor that has been closed gives -1.
    EXPECT_EQ(Utilities::WaitReadable(fds[0], 10), -1);
}

TEST_F(ProcessTest, WaitReadableTakesAnyDescriptor)
{
    EXPECT_EQ(Utilities::WaitReadable(-1, 10), -1);

    // A host descriptor beyond what an fd_set holds.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = 4000;
    if (limit.rlim_cur <= static_cast<rlim_t>(high)) {
        rlimit raised = limit;
        // The soft limit is raised to 4100, or to the hard limit if that is lower, so that F_DUPFD
        // can hand out a descriptor of 4000 or more.
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, high + 100);
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int reader = ::fcntl(fds[0], F_DUPFD, high);
    if (reader < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // The limit is restored before skipping, so the skip leaves the process as it found it.
        GTEST_SKIP() << "no descriptor of " << high << " or more on this host";
    }
    // The descriptor is at or above FD_SETSIZE, so an fd_set cannot hold it.
    ASSERT_GE(reader, FD_SETSIZE);
    EXPECT_EQ(Utilities::WaitReadable(reader, 50), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    int result = Utilities::WaitReadable(reader, 50);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    ::close(reader);
    ::close(fds[0]);
    ::close(fds[1]);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    // A simulated device's descriptor (far above the host's): readable while it is open.
    auto device = std::make_shared<Platform::BootFlashDevice>();
    Platform::DeviceRegistry::Register(Platform::BootFlashDevice::kPath, device);
    int descriptor = Platform::Open(Platform::BootFlashDevice::kPath, O_RDWR);
    // Simulated device descriptors start at kFirstDeviceDescriptor, above the host's.
    ASSERT_GE(descriptor, Platform::kFirstDeviceDescriptor);
    result = Utilities::WaitReadable(descriptor, 50);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    // The wait reports the device as readable without issuing any call that the device logs.
    EXPECT_TRUE(device->Log().empty());
    ASSERT_EQ(Platform::Close(descriptor), 0);
    EXPECT_EQ(Utilities::WaitReadable(descriptor, 10), -1);
}

TEST_F(ProcessTest, MonotonicTime)
{
    Platform::Clock::SetVirtualNow(std::chrono::milliseconds(5000000123LL));
    // 5000000123 ms is past 2^32 (4294967296), so the milliseconds must come back whole, without
    // wrapping at 32 bits.
    EXPECT_EQ(Utilities::GetMonotonicMilliseconds(), 5000000123ULL);  // past 2^32 ms
    EXPECT_DOUBLE_EQ(Utilities::GetMonotonicSeconds(), 5000000.123);

    Platform::Clock::SetVirtualNow(std::chrono::nanoseconds(10LL * 1000000000 + 900000000));
    timespec deadline;
    Utilities::GetDeadline(&deadline, 1250);
    EXPECT_EQ(deadline.tv_sec, 12);
    // 10.9 s plus 1250 ms is 12.15 s. The nanoseconds carry over into the seconds, giving 12 s and
    // 150000000 ns.
    EXPECT_EQ(deadline.tv_nsec, 150000000);
}

TEST_F(ProcessTest, PrintElapsed)
{
    Platform::Clock::SetVirtualNow(std::chrono::milliseconds(1500));
    StdoutCapture capture;
    // Prints the prefix with the time elapsed since the start and returns the current time: 1500 -
    // 1000 = 500 is printed and 1500 is returned.
    EXPECT_EQ(Utilities::PrintElapsedMilliseconds("at ", 1000), 1500u);
    Utilities::PrintElapsedMilliseconds("now ", 0);
    Utilities::PrintElapsedSeconds("s ", 1.0);
    // A start of 0 prints the whole 1500. The seconds form prints 1.5 - 1.0 = 0.5.
    EXPECT_EQ(capture.Text(), "at 500\nnow 1500\ns 0.5\n");
}

TEST(InterpolateTest, Table)
{
    struct Case {
        unsigned end, start, percent, result;
    } cases[] = {{200, 100, 50, 150}, {0, 255, 50, 128}, {100, 0, 100, 100}, {255, 0, 0, 0}, {300, 0, 100, 44}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utilities::Interpolate(c.end, c.start, c.percent), c.result)
            << c.end << " " << c.start << " " << c.percent;
    }
}

}  // namespace
