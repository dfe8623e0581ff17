// The device's end of the live view: a frame header is read back as written and refused when it
// names a frame no panel has or a name too long, each frame carries its window's name, and the
// device goes on when the live program's end of the link
// has gone (a post then must not end it with SIGPIPE).

#include "platform/Devices.h"
#include "platform/Screen.h"
#include "platform/simulation/LiveLink.h"
#include "tests/support/HostProgram.h"
#include "tests/support/DeviceTest.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Platform::LiveLink;

TEST(LiveLinkHeaderTest, AHeaderIsReadAsWrittenAndRefusedBeyondTheLargestSide)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t nameLength;
        bool taken;
    };
    const uint32_t largest = LiveLink::kLargestSide;
    const uint32_t longest = LiveLink::kLongestName;
    const std::vector<Case> cases = {{800, 480, 0, true},          {1, 1, 12, true},
                                     {largest, largest, longest, true}, {largest + 1, 480, 0, false},
                                     {800, largest + 1, 0, false}, {800, 0xFFFFFFFFu, 0, false},
                                     {0, 480, 0, false},           {800, 0, 0, false},
                                     {800, 480, longest + 1, false}, {800, 480, 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        LiveLink::Header written;
        written.number = 7;
        written.width = c.width;
        written.height = c.height;
        written.postedMicros = 0x0123456789ABCDEFull;
        written.nameLength = c.nameLength;
        const std::string bytes = LiveLink::FrameHeader(written);
        ASSERT_EQ(bytes.size(), LiveLink::kHeaderBytes);
        LiveLink::Header read;
        EXPECT_EQ(LiveLink::ParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()), read), c.taken)
            << c.width << "x" << c.height;
        if (c.taken) {
            EXPECT_EQ(read.number, 7u);
            EXPECT_EQ(read.width, c.width);
            EXPECT_EQ(read.height, c.height);
            EXPECT_EQ(read.postedMicros, written.postedMicros);
            EXPECT_EQ(read.nameLength, c.nameLength);
        }
    }
    LiveLink::Header good;
    good.width = 800;
    good.height = 480;
    std::string bytes = LiveLink::FrameHeader(good);
    bytes[0] ^= 1;
    LiveLink::Header read;
    EXPECT_FALSE(LiveLink::ParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()), read));
}

class LiveLinkTest : public TestSupport::DeviceTest {};

// Posts one whole frame of the panel, its window named when a name is given.
void PostAFrame(const char* name = nullptr)
{
    Platform::ScreenContext* context = nullptr;
    Platform::ScreenWindow* window = nullptr;
    Platform::ScreenCreateContext(&context, Platform::kScreenApplicationContext);
    Platform::ScreenCreateWindow(&window, context);
    if (name) {
        Platform::ScreenSetWindowPropertyCv(window, Platform::kScreenPropertyIdString, 0, name);
    }
    Platform::ScreenCreateWindowBuffers(window, 2);
    void* buffers[2] = {nullptr, nullptr};
    Platform::ScreenGetWindowPropertyPv(window, Platform::kScreenPropertyRenderBuffers, buffers);
    int size[2] = {0, 0};
    Platform::ScreenGetBufferPropertyIv(static_cast<Platform::ScreenBuffer*>(buffers[0]),
                                        Platform::kScreenPropertyBufferSize, size);
    int whole[4] = {0, 0, size[0], size[1]};
    Platform::ScreenPostWindow(window, static_cast<Platform::ScreenBuffer*>(buffers[0]), 1, whole, 0);
}

TEST_F(LiveLinkTest, EachFrameCarriesTheNameItsWindowHadAtThePost)
{
    // A panel whose frames fit the socket's buffer, read only once each is sent.
    Platform::Display::SetPanelSize(16, 8);
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    LiveLink::Start(link[1]);
    const std::string tooLong(LiveLink::kLongestName + 40, 'n');
    struct Case {
        std::string name;
        std::string sent;
    };
    const std::vector<Case> cases = {{"password 3 2", "password 3 2"},
                                     {"", ""},
                                     {tooLong, tooLong.substr(0, LiveLink::kLongestName)}};
    for (const Case& c : cases) {
        PostAFrame(c.name.c_str());
        // Sent before the next post can replace it.
        LiveLink::Stop();
        LiveLink::Start(link[1]);
        uint8_t bytes[LiveLink::kHeaderBytes];
        ASSERT_EQ(Platform::ReadAll(link[0], bytes, sizeof bytes), sizeof bytes);
        LiveLink::Header header;
        ASSERT_TRUE(LiveLink::ParseFrameHeader(bytes, header));
        std::string name(header.nameLength, '\0');
        ASSERT_EQ(Platform::ReadAll(link[0], name.data(), name.size()), name.size());
        EXPECT_EQ(name, c.sent);
        std::vector<uint8_t> pixels(static_cast<size_t>(header.width) * header.height * 4);
        ASSERT_EQ(Platform::ReadAll(link[0], pixels.data(), pixels.size()), pixels.size());
    }
    LiveLink::Stop();
    ::close(link[0]);
    ::close(link[1]);
}

TEST_F(LiveLinkTest, TheDeviceOutlivesTheLiveProgramsEndOfTheLink)
{
    if (TestSupport::RunsUnderEmulator()) {
        // The thread-safe death test starts the test program anew, which the host cannot do for
        // a cross build's program without the emulator in front of it (Exec format error).
        GTEST_SKIP() << "a thread-safe death test re-executes the test program, which a cross build cannot";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, with SIGPIPE as a program starts with it: the reader closes its
    // end, then the device posts frames and stops the link. A SIGPIPE would end the process by
    // that signal instead of its exit.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            int link[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
                std::_Exit(3);
            }
            ::close(link[1]);
            LiveLink::Start(link[0]);
            PostAFrame();
            PostAFrame();
            LiveLink::Stop();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
