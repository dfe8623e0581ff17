#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"

#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class ServicesTest : public TestSupport::DeviceTest {};

TEST_F(ServicesTest, SystemLogKeepsCodeSeverityAndText)
{
    Platform::Slogf(12345, 6, "Bootloader: lcd type = %d", 3);
    auto lines = Platform::SystemLog::Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, 12345);
    EXPECT_EQ(lines[0].severity, 6);
    EXPECT_EQ(lines[0].text, "Bootloader: lcd type = 3");
    EXPECT_NE(ReadFile("/.host/slog.log").find("lcd type = 3"), std::string::npos);
}

TEST_F(ServicesTest, NamesAttachOnce)
{
    int handle = Platform::NameAttach("Bootloader");
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(Platform::IsNameAttached("Bootloader"));
    EXPECT_EQ(Platform::NameAttach("Bootloader"), -1);
    EXPECT_EQ(Platform::NameDetach(handle), 0);
    EXPECT_FALSE(Platform::IsNameAttached("Bootloader"));
}

TEST_F(ServicesTest, PathManagerLinksStayInsideTheRoot)
{
    WriteFile("/tmp/graphics800x480.conf", "800x480");
    WriteFile("/tmp/graphics1280x480.conf", "1280x480");
    EXPECT_EQ(Platform::PathmgrSymlink("/tmp/graphics800x480.conf", "/tmp/graphics.conf"), 0);
    EXPECT_EQ(ReadFile("/tmp/graphics.conf"), "800x480");
    // A second link of the same name replaces the first.
    EXPECT_EQ(Platform::PathmgrSymlink("/tmp/graphics1280x480.conf", "/tmp/graphics.conf"), 0);
    EXPECT_EQ(ReadFile("/tmp/graphics.conf"), "1280x480");
    EXPECT_EQ(Platform::PathmgrSymlink("/tmp/passwd", "/etc/passwd"), 0);
    auto target = std::filesystem::read_symlink(Host("/etc/passwd")).string();
    EXPECT_EQ(target.compare(0, Root().size(), Root()), 0);
}

TEST_F(ServicesTest, VirtualTimeMovesOnlyWhenSleeping)
{
    using namespace std::chrono;
    auto start = Platform::Clock::Monotonic();
    Platform::Delay(250);
    Platform::Usleep(100000);
    Platform::SleepSeconds(2);
    EXPECT_EQ(duration_cast<milliseconds>(Platform::Clock::Monotonic() - start).count(), 2350);

    bool ran = false;
    Platform::Clock::After(milliseconds(500), [&ran] { ran = true; });
    Platform::Delay(499);
    EXPECT_FALSE(ran);
    Platform::Delay(1);
    EXPECT_TRUE(ran);
}

}  // namespace

namespace {

class ScaledTimeTest : public TestSupport::DeviceTest {
protected:
    void TearDown() override
    {
        Platform::Clock::UseVirtualTime(true);
        DeviceTest::TearDown();
    }
};

TEST_F(ScaledTimeTest, DeviceTimeRunsFasterThanRealTime)
{
    using namespace std::chrono;
    Platform::Clock::UseScaledTime(200.0);
    EXPECT_FALSE(Platform::Clock::IsVirtual());
    EXPECT_EQ(Platform::Clock::RealDuration(milliseconds(2000)), milliseconds(10));
    auto realStart = steady_clock::now();
    auto deviceStart = Platform::Clock::Monotonic();
    Platform::Delay(2000);
    auto real = duration_cast<milliseconds>(steady_clock::now() - realStart).count();
    auto device = duration_cast<milliseconds>(Platform::Clock::Monotonic() - deviceStart).count();
    EXPECT_GE(device, 2000);
    EXPECT_LT(real, 1000);
}

// A poll in scaled time lasts at least the shortest poll of real time, however short its device
// time is; a longer one is as long as a sleep of it.
TEST_F(ScaledTimeTest, PollsInScaledTimeLastAtLeastTheShortestPoll)
{
    using namespace std::chrono;
    Platform::Clock::UseScaledTime(1000.0);
    for (int64_t deviceMilliseconds : {200, 5000}) {
        SCOPED_TRACE(deviceMilliseconds);
        const auto realStart = steady_clock::now();
        const auto deviceStart = Platform::Clock::Monotonic();
        Platform::Clock::SleepPolling(milliseconds(deviceMilliseconds));
        EXPECT_GE(steady_clock::now() - realStart, Platform::Clock::kShortestPoll);
        EXPECT_GE(Platform::Clock::Monotonic() - deviceStart, milliseconds(deviceMilliseconds));
    }
}

// Device time minus scale times real time, read back to back: the same for every process on one
// time line. Of several readings the one closest bracketed by real time counts.
int64_t ScaledOffset(double scale)
{
    using namespace std::chrono;
    int64_t best = 0;
    int64_t bestBracket = INT64_MAX;
    for (int sample = 0; sample < 200; ++sample) {
        int64_t before = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        int64_t device = Platform::Clock::Monotonic().count();
        int64_t after = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        if (after - before < bestBracket) {
            bestBracket = after - before;
            best = device - static_cast<int64_t>(scale * static_cast<double>(before + (after - before) / 2));
        }
    }
    return best;
}

// Each process starts scaled time itself, as a program does at its start; the second one 300 ms
// after the first. On one time line their clocks agree (apart, they would differ by 19 x 300 ms).
TEST_F(ScaledTimeTest, ProcessesStartedApartShareOneClock)
{
    using namespace std::chrono;
    constexpr double kScale = 20;
    TestSupport::SharedArea<std::atomic<int64_t>> childOffset;
    Platform::Clock::UseScaledTime(kScale);
    std::this_thread::sleep_for(milliseconds(300));
    TestSupport::ChildProcess child([&] {
        Platform::Clock::UseScaledTime(kScale);
        *childOffset = ScaledOffset(kScale);
        return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
    int64_t parentOffset = ScaledOffset(kScale);
    EXPECT_LT(std::llabs(parentOffset - childOffset->load()), 5000000) << "device times differ by "
                                                                      << (parentOffset - childOffset->load()) << " ns";
    // A process at another scale starts a line of its own, which the next process at that scale
    // shares; the first process's own clock runs on unchanged.
    TestSupport::ChildProcess other([&] {
        Platform::Clock::UseScaledTime(50);
        *childOffset = ScaledOffset(50);
        return 0;
    });
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_LT(std::llabs(ScaledOffset(kScale) - parentOffset), 5000000);
    std::this_thread::sleep_for(milliseconds(100));
    Platform::Clock::UseScaledTime(50);
    EXPECT_LT(std::llabs(ScaledOffset(50) - childOffset->load()), 5000000);
}

// Processes started at the same instant, four at a time from no stored line: each reads its
// clock, and another's line may be stored with an origin just after that reading. All of them
// run on the one line that is stored (the origin each runs on, derived from its offset, is the
// stored origin).
TEST_F(ScaledTimeTest, ProcessesStartedAtOnceShareOneLine)
{
    constexpr double kScale = 20;
    constexpr int kChildren = 4;
    struct Round {
        std::atomic<int> ready;
        std::atomic<int64_t> origins[kChildren];
    };
    auto storedOrigin = [this] {
        const std::string text = ReadFile("/.host/time-origin");
        const size_t at = text.find("origin ");
        return at == std::string::npos ? int64_t(0) : std::atoll(text.c_str() + at + 7);
    };
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(Host("/.host/time-origin"));
        TestSupport::SharedArea<Round> shared;
        std::vector<std::unique_ptr<TestSupport::ChildProcess>> children;
        for (int i = 0; i < kChildren; ++i) {
            children.push_back(std::make_unique<TestSupport::ChildProcess>([&, i] {
                for (++shared->ready; shared->ready.load() < kChildren;) {
                }
                Platform::Clock::UseScaledTime(kScale);
                shared->origins[i] = static_cast<int64_t>(static_cast<double>(ScaledOffset(kScale)) / (1 - kScale));
                return 0;
            }));
        }
        for (auto& child : children) {
            ASSERT_EQ(child->Wait(), 0);
        }
        const int64_t stored = storedOrigin();
        ASSERT_GT(stored, 0);
        for (int i = 0; i < kChildren; ++i) {
            EXPECT_LT(std::llabs(shared->origins[i].load() - stored), 2000) << "process " << i << " runs on a line "
                                                                            << (shared->origins[i].load() - stored)
                                                                            << " ns from the stored one";
        }
    }
}

// A writer that died before it linked its line leaves ".host/time-origin.new<pid>": the next
// process removes it. A living writer's stays.
TEST_F(ScaledTimeTest, LinesOfDeadWritersAreRemoved)
{
    TestSupport::ChildProcess dead([] { return 0; });
    ASSERT_EQ(dead.Wait(), 0);
    const std::string deadLine = "/.host/time-origin.new" + std::to_string(dead.Pid());
    const std::string livingLine = "/.host/time-origin.new" + std::to_string(getppid());
    WriteFile(deadLine, "boot x\norigin 1\nscale 20\n");
    WriteFile(livingLine, "boot x\norigin 1\nscale 20\n");
    Platform::Clock::UseScaledTime(20);
    EXPECT_FALSE(Exists(deadLine));
    EXPECT_TRUE(Exists(livingLine));
}

// A time line stored before the host last booted means nothing now: its origin may lie anywhere,
// ahead of the monotonic clock too. A process starts a new one.
TEST_F(ScaledTimeTest, ALineOfAnotherHostBootIsReplaced)
{
    using namespace std::chrono;
    auto real = [] { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); };
    for (int64_t shift : {-10000000000LL, 3600000000000LL}) {
        SCOPED_TRACE(shift);
        WriteFile("/.host/time-origin", "boot 00000000-0000-0000-0000-000000000000\norigin " +
                                            std::to_string(real() + shift) + "\nscale 20\n");
        int64_t before = real();
        Platform::Clock::UseScaledTime(20);
        int64_t device = Platform::Clock::Monotonic().count();
        int64_t after = real();
        EXPECT_GE(device, before);
        // Scaled time runs 20 times as fast from the new origin: what passed between the two
        // readings (much on a loaded emulator) counts twentyfold, an old origin kept counts far more.
        EXPECT_LT(device, before + 20 * (after - before) + 1000000000LL);
        EXPECT_EQ(ReadFile("/.host/time-origin").find("0000-0000"), std::string::npos);
    }
}

class InputScriptTest : public TestSupport::DeviceTest {};

TEST_F(InputScriptTest, ActionsArePlayedAtTheirScriptTime)
{
    Platform::InputDevices::Install();
    Platform::CreateNode(Platform::InputDevices::kTouchNode);
    std::string error;
    ASSERT_TRUE(Platform::InputScript::Parse("# a person\nwait 1000\ntap 10 20\nwait 500\nkey 0x20\n", error)) << error;
    int touch = ::open(Host("/dev/touch-dura").c_str(), O_RDWR | O_NONBLOCK);
    int keys = ::open(Host("/dev/key").c_str(), O_RDWR | O_NONBLOCK);
    int32_t record[7];
    EXPECT_LT(::read(touch, record, sizeof record), 0);  // nothing before its time
    Platform::Delay(1000);
    ASSERT_EQ(::read(touch, record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], 10);
    EXPECT_EQ(record[2], 20);
    ASSERT_EQ(::read(touch, record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 32);
    uint16_t mask = 0;
    EXPECT_LT(::read(keys, &mask, sizeof mask), 0);
    Platform::Delay(500);
    ASSERT_EQ(::read(keys, &mask, sizeof mask), 2);
    EXPECT_EQ(mask, 0x20);
    ::close(touch);
    ::close(keys);
}

TEST_F(InputScriptTest, BadScriptsScheduleNothing)
{
    const char* bad[] = {"tap 10", "key 0x10000", "wait -5", "swipe 1 2", "tap ten 20"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(Platform::InputScript::Parse(std::string("key 1\n") + text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    EXPECT_FALSE(Platform::InputScript::Load(Host("/missing"), error));
}

}  // namespace

namespace {

class InputScriptRetryTest : public TestSupport::DeviceTest {};

TEST_F(InputScriptRetryTest, ATapBeforeItsDriverStartedWaitsForTheNode)
{
    std::string error;
    ASSERT_TRUE(Platform::InputScript::Parse("tap 5 6\n", error)) << error;
    Platform::Delay(1000);  // no node yet: the tap waits
    Platform::CreateNode(Platform::InputDevices::kTouchNode);
    int touch = ::open(Host("/dev/touch-dura").c_str(), O_RDWR | O_NONBLOCK);
    Platform::Delay(100);
    int32_t record[7];
    ASSERT_EQ(::read(touch, record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[1], 5);
    ::close(touch);
}

}  // namespace
