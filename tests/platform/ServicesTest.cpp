#include "support/DeviceTest.h"

#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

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
