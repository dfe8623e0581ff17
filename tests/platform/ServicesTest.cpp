#include "support/DeviceTest.h"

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
