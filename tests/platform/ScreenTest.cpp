#include "support/DeviceTest.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace Platform;

class ScreenTest : public TestSupport::DeviceTest {
protected:
    ScreenWindow* MakeWindow()
    {
        ScreenContext* context = nullptr;
        ScreenWindow* window = nullptr;
        EXPECT_EQ(ScreenCreateContext(&context, kScreenApplicationContext), 0);
        EXPECT_EQ(ScreenCreateWindow(&window, context), 0);
        return window;
    }
    // Fills the first render buffer with one colour (B, G, R, A bytes) and posts it.
    void FillAndPost(ScreenWindow* window, uint8_t b, uint8_t g, uint8_t r)
    {
        void* buffers[2] = {};
        ASSERT_EQ(ScreenGetWindowPropertyPv(window, kScreenPropertyRenderBuffers, buffers), 0);
        void* pixels = nullptr;
        int stride = 0;
        int size[2] = {};
        auto* buffer = static_cast<ScreenBuffer*>(buffers[0]);
        ASSERT_EQ(ScreenGetBufferPropertyPv(buffer, kScreenPropertyPointer, &pixels), 0);
        ASSERT_EQ(ScreenGetBufferPropertyIv(buffer, kScreenPropertyStride, &stride), 0);
        ASSERT_EQ(ScreenGetBufferPropertyIv(buffer, kScreenPropertyBufferSize, size), 0);
        for (int y = 0; y < size[1]; ++y) {
            uint8_t* row = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride;
            for (int x = 0; x < size[0]; ++x) {
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = 255;
            }
        }
        // Mark the top-left pixel so orientation can be checked.
        static_cast<uint8_t*>(pixels)[0] = 1;
        int dirty[4] = {0, 0, size[0], size[1]};
        ASSERT_EQ(ScreenPostWindow(window, buffer, 1, dirty, kScreenWaitIdle), 0);
    }
};

TEST_F(ScreenTest, WindowHasThePanelSizeAndPostsFramesInRgba)
{
    ScreenWindow* window = MakeWindow();
    int size[2] = {};
    ASSERT_EQ(ScreenGetWindowPropertyIv(window, kScreenPropertySize, size), 0);
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 480);
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    FillAndPost(window, 0x30, 0x20, 0x10);
    EXPECT_EQ(Display::PostCount(), 1);
    DisplayFrame frame = Display::LastFrame();
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 480);
    EXPECT_EQ(frame.Pixel(400, 240), 0x102030FFu);
    EXPECT_EQ(frame.Pixel(0, 0), 0x102001FFu);
}

TEST_F(ScreenTest, TurnedWindowShowsItsDrawingAreaUpright)
{
    Display::SetPanelSize(800, 480);
    ScreenWindow* window = MakeWindow();
    int rotation = 90;
    ASSERT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyRotation, &rotation), 0);
    int square[2] = {800, 800};
    ASSERT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyBufferSize, square), 0);
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    FillAndPost(window, 0, 0, 200);
    DisplayFrame frame = Display::LastFrame();
    EXPECT_EQ(frame.width, 480);
    EXPECT_EQ(frame.height, 800);
    EXPECT_EQ(Display::Rotation(), 90);
}

TEST_F(ScreenTest, FramesAreSavedAsPngWhenAFolderIsGiven)
{
    std::string folder = Root() + "/../frames-" + std::to_string(::getpid());
    TestSupport::ScopedEnvironment frames("DEVICE_FRAMES_DIR", folder.c_str());
    ScreenWindow* window = MakeWindow();
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    FillAndPost(window, 255, 255, 255);
    FillAndPost(window, 0, 0, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/frame-0001.png"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/frame-0002.png"));
    std::filesystem::remove_all(folder);
}

TEST_F(ScreenTest, FailuresCanBeInjected)
{
    ScreenWindow* window = MakeWindow();
    Display::FailProperty(kScreenPropertyZorder, true);
    int zorder = 2;
    EXPECT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyZorder, &zorder), -1);
    Display::FailBuffers(true);
    EXPECT_EQ(ScreenCreateWindowBuffers(window, 2), -1);
    void* buffers[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    EXPECT_EQ(ScreenGetWindowPropertyPv(window, kScreenPropertyRenderBuffers, buffers), -1);
    EXPECT_EQ(buffers[0], nullptr);
}

}  // namespace
