// The serial port stand-in: line settings, the non-blocking flag, flushes and reads that wait as
// VMIN and VTIME say, in virtual time.

#include "tests/support/DeviceTest.h"

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/SerialDevice.h"

#include <fcntl.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Platform::Clock;

// A far side that sends scripted bytes at given device times and keeps what it was sent; it
// takes at most takeAtOnce bytes per write.
class ScriptedLine : public Platform::SerialDevice {
public:
    // Its bytes become readable once the device clock reaches at.
    struct Arrival {
        std::chrono::milliseconds at;
        std::string bytes;
    };
    // Consumed from the front; a partly read arrival keeps its rest at the front.
    std::deque<Arrival> arrivals;
    std::string sent;
    // 1 << 20 bytes is far above any write here, so by default every write is taken whole.
    size_t takeAtOnce = 1 << 20;

protected:
    // Takes at most takeAtOnce bytes and reports the count taken, which makes a short write.
    ssize_t Transmit(const uint8_t* data, size_t length) override
    {
        size_t taken = std::min(length, takeAtOnce);
        sent.append(reinterpret_cast<const char*>(data), taken);
        return static_cast<ssize_t>(taken);
    }
    size_t Receive(uint8_t* buffer, size_t length) override
    {
        size_t got = 0;
        // Stops when the buffer is full, the queue is empty, or the next arrival is not yet due:
        // at 0 ms with "ab" at 0 ms and "c" at 50 ms it returns the 2 bytes "ab".
        while (got < length && !arrivals.empty() && Clock::Monotonic() >= arrivals.front().at) {
            std::string& bytes = arrivals.front().bytes;
            size_t count = std::min(length - got, bytes.size());
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), buffer + got);
            got += count;
            // Drops the copied bytes so the next read starts where this one ended.
            bytes.erase(0, count);
            if (bytes.empty()) {
                arrivals.pop_front();
            }
        }
        return got;
    }
    // Drops only arrivals already due; later ones still come.
    void DropInput() override
    {
        while (!arrivals.empty() && Clock::Monotonic() >= arrivals.front().at) {
            arrivals.pop_front();
        }
    }
};

class SerialDeviceTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        line_ = std::make_shared<ScriptedLine>();
        // Registered before Open so that the path opens this scripted line.
        Platform::DeviceRegistry::Register("/dev/ser1", line_);
        descriptor_ = Platform::Open("/dev/ser1", O_RDWR);
        ASSERT_GE(descriptor_, 0);
    }

    void SetReadRule(int minimum, int tenths)
    {
        // Reads the current settings and changes only VMIN and VTIME, keeping the rest of the
        // line's settings.
        termios settings;
        ASSERT_EQ(0, Platform::Tcgetattr(descriptor_, &settings));
        settings.c_cc[VMIN] = static_cast<cc_t>(minimum);
        settings.c_cc[VTIME] = static_cast<cc_t>(tenths);
        ASSERT_EQ(0, Platform::Tcsetattr(descriptor_, TCSANOW, &settings));
    }

    std::shared_ptr<ScriptedLine> line_;
    int descriptor_ = -1;
};

TEST_F(SerialDeviceTest, ReadsWaitAsMinimumCountAndReadTimeSay)
{
    struct Case {
        const char* name;
        int minimum;
        int tenths;
        std::vector<ScriptedLine::Arrival> arrivals;
        ssize_t result;
        std::string bytes;
        std::chrono::milliseconds took;
    };
    const Case cases[] = {
        {"0/0 returns at once with what is there", 0, 0, {{0ms, "ab"}, {50ms, "c"}}, 2, "ab", 0ms},
        {"0/0 with nothing there", 0, 0, {{50ms, "a"}}, 0, "", 0ms},
        {"0/5 waits for the first byte", 0, 5, {{120ms, "xy"}}, 2, "xy", 120ms},
        {"0/5 times out", 0, 5, {{900ms, "x"}}, 0, "", 500ms},
        {"3/0 waits for three bytes", 3, 0, {{10ms, "a"}, {200ms, "bc"}}, 3, "abc", 200ms},
        {"4/2 ends when the line falls quiet", 4, 2, {{10ms, "ab"}, {800ms, "cd"}}, 2, "ab", 210ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock returns to 0 each case, so arrival times count from the start of the read.
        Clock::SetVirtualNow(0ns);
        line_->arrivals.assign(c.arrivals.begin(), c.arrivals.end());
        SetReadRule(c.minimum, c.tenths);
        char buffer[16] = {};
        const auto start = Clock::Monotonic();
        EXPECT_EQ(c.result, Platform::Read(descriptor_, buffer, sizeof buffer));
        EXPECT_EQ(c.bytes, std::string(buffer, c.result > 0 ? static_cast<size_t>(c.result) : 0));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Monotonic() - start);
        EXPECT_GE(took, c.took);
        // Allows 2 ms past the expected wait; in the 4/2 case bytes come at 10 ms and then 200 ms
        // of quiet ends the read at 210 ms.
        EXPECT_LE(took, c.took + 2ms);
    }
}

TEST_F(SerialDeviceTest, NonBlockingReadsAndFlushes)
{
    int flags = Platform::Fcntl(descriptor_, F_GETFL);
    ASSERT_GE(flags, 0);
    ASSERT_EQ(0, Platform::Fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK));
    EXPECT_TRUE(line_->NonBlocking());
    char buffer[8];
    errno = 0;
    // No arrivals are queued, so the non-blocking read fails with EAGAIN instead of waiting.
    EXPECT_EQ(-1, Platform::Read(descriptor_, buffer, sizeof buffer));
    EXPECT_EQ(EAGAIN, errno);

    line_->arrivals = {{0ms, "old"}};
    // Drops "old", which is already due, so the next read finds nothing.
    EXPECT_EQ(0, Platform::Tcflush(descriptor_, TCIOFLUSH));
    EXPECT_EQ(-1, Platform::Read(descriptor_, buffer, sizeof buffer));
    line_->arrivals = {{0ms, "new"}};
    EXPECT_EQ(3, Platform::Read(descriptor_, buffer, sizeof buffer));
    // Exactly one flush has been made, by the Tcflush above.
    EXPECT_EQ(1, line_->Flushes());
}

TEST_F(SerialDeviceTest, SettingsHoldAndAFlushingSetDropsInput)
{
    termios settings;
    ASSERT_EQ(0, Platform::Tcgetattr(descriptor_, &settings));
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    settings.c_cflag |= CRTSCTS | PARENB;
    line_->arrivals = {{0ms, "stale"}};
    // TCSAFLUSH also drops the due "stale" input, as the empty queue below shows.
    ASSERT_EQ(0, Platform::Tcsetattr(descriptor_, TCSAFLUSH, &settings));
    EXPECT_EQ(static_cast<speed_t>(B115200), line_->Speed());
    EXPECT_TRUE(line_->Attributes().c_cflag & PARENB);
    EXPECT_TRUE(line_->Attributes().c_cflag & CRTSCTS);
    EXPECT_TRUE(line_->arrivals.empty());

    // A port that takes fewer bytes than offered says so.
    line_->takeAtOnce = 3;
    // The port takes 3 of the 5 bytes, and Write returns 3.
    EXPECT_EQ(3, Platform::Write(descriptor_, "RESET", 5));
    EXPECT_EQ("RES", line_->sent);
}

TEST_F(SerialDeviceTest, TerminalCallsOnOtherDescriptorsFail)
{
    struct Other : Platform::Device {};
    Platform::DeviceRegistry::Register("/dev/other", std::make_shared<Other>());
    int other = Platform::Open("/dev/other", O_RDWR);
    ASSERT_GE(other, 0);
    termios settings;
    errno = 0;
    // A device that is not a serial line refuses terminal calls with ENOTTY.
    EXPECT_EQ(-1, Platform::Tcgetattr(other, &settings));
    EXPECT_EQ(ENOTTY, errno);
    Platform::Close(other);
    // After Close the descriptor is no longer valid, so the call fails with EBADF.
    EXPECT_EQ(-1, Platform::Tcflush(other, TCIFLUSH));
    EXPECT_EQ(EBADF, errno);
}

}  // namespace
