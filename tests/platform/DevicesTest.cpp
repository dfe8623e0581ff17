/*
 * Exercises the device layer: a device registered at a path is opened through Platform::Open and
 * gets a descriptor at or above kFirstDeviceDescriptor, while a plain path opens a host file under
 * the device root with a lower descriptor. EchoDevice keeps what is written to it and upper-cases
 * the buffer for command 7. ScriptedDevice plays one scripted step per read or write call, so
 * ReadAll and WriteAll can be checked against short, interrupted and failing calls. Devctl and
 * Devctlv report errors as returned errno values, while Open and Close return -1.
 */
#include "tests/support/DeviceTest.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A device that answers command 7 by upper-casing the bytes it was sent, and keeps what is
// written to it.
class EchoDevice : public Platform::Device {
public:
    // A device's Open reports refusal as an errno value; the refused case expects Platform::Open
    // to turn it into -1 with errno set to EACCES.
    int Open(int) override { return refuse ? EACCES : 0; }
    ssize_t Write(const void* buffer, size_t length) override
    {
        written.append(static_cast<const char*>(buffer), length);
        return static_cast<ssize_t>(length);
    }
    ssize_t Read(void* buffer, size_t length) override
    {
        // Reads copy from the start of what was written and consume nothing, so a read after
        // writing "abc" returns those 3 bytes, and so does every later read.
        size_t n = std::min(length, written.size());
        std::memcpy(buffer, written.data(), n);
        return static_cast<ssize_t>(n);
    }
    // Errors are returned as errno values, and info, when given, receives the number of bytes
    // changed.
    int Devctl(int command, void* data, size_t length, int* info) override
    {
        if (command != 7) {
            return ENOTTY;
        }
        char* bytes = static_cast<char*>(data);
        for (size_t i = 0; i < length; ++i) {
            // The cast to unsigned char keeps a byte above 127 from reaching toupper as a negative
            // value, which it does not accept.
            bytes[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[i])));
        }
        if (info) {
            *info = static_cast<int>(length);
        }
        return 0;
    }
    bool refuse = false;
    std::string written;
};

class DevicesTest : public TestSupport::DeviceTest {};

// A device whose every read or write call plays the next step of its script: a count of bytes
// to move (short of what was asked when smaller), or a failure with the given errno. Past the
// script a call moves nothing (end of file).
class ScriptedDevice : public Platform::Device {
public:
    struct Step {
        size_t count;
        int error;  // 0: move count bytes
    };
    ssize_t Read(void* buffer, size_t length) override
    {
        // Bytes read follow the alphabet by the running total moved, so a piece goes on where the
        // last stopped: after "abcd" the next piece starts at 'e'.
        return Play(length, [&](size_t n) {
            for (size_t i = 0; i < n; ++i) {
                static_cast<char*>(buffer)[i] = static_cast<char>('a' + (moved + i) % 26);
            }
        });
    }
    ssize_t Write(const void* buffer, size_t length) override
    {
        return Play(length, [&](size_t n) { written.append(static_cast<const char*>(buffer), n); });
    }
    std::vector<Step> script;
    size_t calls = 0;
    size_t moved = 0;
    std::string written;

private:
    template <typename Move>
    ssize_t Play(size_t length, Move move)
    {
        // Past the script each call is still counted and returns 0: in "end part-way", 4 bytes
        // come from the one step, then a second call ends the read, giving 2 calls.
        if (calls >= script.size()) {
            ++calls;
            return 0;
        }
        // The counter advances on a failing step as well, so EINTR steps count as calls.
        const Step step = script[calls++];
        if (step.error != 0) {
            errno = step.error;
            return -1;
        }
        // A step larger than the request moves only what was asked.
        const size_t n = std::min(step.count, length);
        move(n);
        moved += n;
        return static_cast<ssize_t>(n);
    }
};

TEST_F(DevicesTest, RegisteredNodesOpenTheirDevice)
{
    auto device = std::make_shared<EchoDevice>();
    Platform::DeviceRegistry::Register("/dev/echo", device);
    EXPECT_TRUE(Exists("/dev/echo"));

    int fd = Platform::Open("/dev/echo", O_RDWR);
    ASSERT_GE(fd, Platform::kFirstDeviceDescriptor);
    EXPECT_EQ(Platform::Write(fd, "abc", 3), 3);
    char buffer[8] = {};
    EXPECT_EQ(Platform::Read(fd, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");

    char data[] = "xyz";
    int info = 0;
    EXPECT_EQ(Platform::Devctl(fd, 7, data, 3, &info), 0);
    EXPECT_STREQ(data, "XYZ");
    EXPECT_EQ(info, 3);
    EXPECT_EQ(Platform::Devctl(fd, 8, data, 3, nullptr), ENOTTY);
    EXPECT_EQ(Platform::Close(fd), 0);
    // After Close the descriptor no longer names a device, so Devctl gives EBADF and a second
    // Close gives -1.
    EXPECT_EQ(Platform::Devctl(fd, 7, data, 3, nullptr), EBADF);
    EXPECT_EQ(Platform::Close(fd), -1);
}

TEST_F(DevicesTest, DevctlvGathersAndScatters)
{
    Platform::DeviceRegistry::Register("/dev/echo", std::make_shared<EchoDevice>());
    int fd = Platform::Open("/dev/echo", O_RDWR);
    char head[] = "ab";
    char tail[] = "cd";
    // The two send pieces "ab" and "cd" reach the device as "abcd"; the reply fills first with
    // "ABC" and then second with "D".
    iovec send[2] = {{head, 2}, {tail, 2}};
    char first[3] = {};
    char second[2] = {};
    iovec reply[2] = {{first, 3}, {second, 1}};
    EXPECT_EQ(Platform::Devctlv(fd, 7, 2, 2, send, reply, nullptr), 0);
    EXPECT_EQ(std::string(first, 3), "ABC");
    EXPECT_EQ(second[0], 'D');
    Platform::Close(fd);
}

TEST_F(DevicesTest, RefusedOpenAndAbsentDevices)
{
    auto device = std::make_shared<EchoDevice>();
    device->refuse = true;
    Platform::DeviceRegistry::Register("/dev/echo", device);
    errno = 0;
    EXPECT_EQ(Platform::Open("/dev/echo", O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);

    Platform::DeviceRegistry::Unregister("/dev/echo");
    EXPECT_FALSE(Exists("/dev/echo"));
    EXPECT_EQ(Platform::Open("/dev/echo", O_RDWR), -1);
}

TEST_F(DevicesTest, PlainPathsOpenFilesInTheDeviceRoot)
{
    WriteFile("/tmp/plain", "hello");
    int fd = Platform::Open("/tmp/plain", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_LT(fd, Platform::kFirstDeviceDescriptor);
    char buffer[8] = {};
    EXPECT_EQ(Platform::Read(fd, buffer, sizeof buffer), 5);
    // A host file has no device behind it, so Devctl gives ENOTTY; an unknown descriptor such as
    // -1 gives EBADF.
    EXPECT_EQ(Platform::Devctl(fd, 7, buffer, 1, nullptr), ENOTTY);
    EXPECT_EQ(Platform::Close(fd), 0);
    EXPECT_EQ(Platform::Devctl(-1, 7, buffer, 1, nullptr), EBADF);
}

TEST_F(DevicesTest, ReadAllAndWriteAllGoOnAfterShortAndInterruptedCalls)
{
    using Step = ScriptedDevice::Step;
    const struct {
        const char* name;
        std::vector<Step> script;
        // The expected calls trace each script: "interrupted between pieces" moves 4 bytes,
        // retries twice after EINTR, then moves 6, giving 4 calls; "failure part-way" stops at EIO
        // with 4 moved, and its last step is never played.
        size_t moved;  // of 10 bytes asked for
        size_t calls;
    } cases[] = {
        {"all at once", {{10, 0}}, 10, 1},
        {"short pieces", {{3, 0}, {3, 0}, {4, 0}}, 10, 3},
        {"interrupted between pieces", {{4, 0}, {0, EINTR}, {0, EINTR}, {6, 0}}, 10, 4},
        {"interrupted first", {{0, EINTR}, {10, 0}}, 10, 2},
        {"end part-way", {{4, 0}}, 4, 2},
        {"failure part-way", {{4, 0}, {0, EIO}, {6, 0}}, 4, 2},
        {"nothing at all", {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = std::make_shared<ScriptedDevice>();
        auto writer = std::make_shared<ScriptedDevice>();
        reader->script = c.script;
        writer->script = c.script;
        Platform::DeviceRegistry::Register("/dev/reader", reader);
        Platform::DeviceRegistry::Register("/dev/writer", writer);
        const int in = Platform::Open("/dev/reader", O_RDONLY);
        const int out = Platform::Open("/dev/writer", O_WRONLY);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);

        char buffer[10] = {};
        // ReadAll returns the count moved even when a failure or the end stops it early.
        EXPECT_EQ(Platform::ReadAll(in, buffer, sizeof buffer), c.moved);
        EXPECT_EQ(reader->calls, c.calls);
        EXPECT_EQ(std::string(buffer, c.moved), std::string("abcdefghij").substr(0, c.moved));

        EXPECT_EQ(Platform::WriteAll(out, "0123456789", 10), c.moved);
        EXPECT_EQ(writer->calls, c.calls);
        EXPECT_EQ(writer->written, std::string("0123456789").substr(0, c.moved));

        Platform::Close(in);
        Platform::Close(out);
        Platform::DeviceRegistry::Unregister("/dev/reader");
        Platform::DeviceRegistry::Unregister("/dev/writer");
    }
}

}  // namespace
