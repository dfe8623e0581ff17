// The device's end of the live view: a frame header is read back as written and refused when it
// names a frame no panel has, and the device goes on when the live program's end of the link
// has gone (a post then must not end it with SIGPIPE).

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
        bool taken;
    };
    const uint32_t largest = LiveLink::kLargestSide;
    const std::vector<Case> cases = {{800, 480, true},          {1, 1, true},
                                     {largest, largest, true},  {largest + 1, 480, false},
                                     {800, largest + 1, false}, {800, 0xFFFFFFFFu, false},
                                     {0, 480, false},           {800, 0, false}};
    for (const Case& c : cases) {
        LiveLink::Header written;
        written.number = 7;
        written.width = c.width;
        written.height = c.height;
        written.postedMicros = 0x0123456789ABCDEFull;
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

// Posts one whole frame of the panel.
void PostAFrame()
{
    Platform::ScreenContext* context = nullptr;
    Platform::ScreenWindow* window = nullptr;
    Platform::ScreenCreateContext(&context, Platform::kScreenApplicationContext);
    Platform::ScreenCreateWindow(&window, context);
    Platform::ScreenCreateWindowBuffers(window, 2);
    void* buffers[2] = {nullptr, nullptr};
    Platform::ScreenGetWindowPropertyPv(window, Platform::kScreenPropertyRenderBuffers, buffers);
    int size[2] = {0, 0};
    Platform::ScreenGetBufferPropertyIv(static_cast<Platform::ScreenBuffer*>(buffers[0]),
                                        Platform::kScreenPropertyBufferSize, size);
    int whole[4] = {0, 0, size[0], size[1]};
    Platform::ScreenPostWindow(window, static_cast<Platform::ScreenBuffer*>(buffers[0]), 1, whole, 0);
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
