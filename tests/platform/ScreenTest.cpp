/*
 * Tests the simulated screen: a window made through the Screen calls gets the panel size, and
 * posting its B, G, R, A render buffer makes the display keep the frame as R, G, B, A and count
 * the post. The fixture's helpers make a context and window, reach the first render buffer's
 * pixels and stride, and fill and post a whole buffer. Each test then posts and inspects
 * Display::LastFrame or the post count. Further cases cover rotation, which areas a post copies,
 * PNG saving to the folder in DEVICE_FRAMES_DIR with failure reports, EncodePng alone, and
 * injected failures.
 */
#include "platform/PngFile.h"
#include "tests/support/DeviceTest.h"

#include "platform/SystemLog.h"

#include <stb_image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Platform;

class ScreenTest : public TestSupport::DeviceTest {
protected:
    // Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros return void and cannot be
    // used in a function returning a pointer, so on failure the test carries on with whatever
    // window holds.
    ScreenWindow* MakeWindow()
    {
        ScreenContext* context = nullptr;
        ScreenWindow* window = nullptr;
        EXPECT_EQ(ScreenCreateContext(&context, kScreenApplicationContext), 0);
        EXPECT_EQ(ScreenCreateWindow(&window, context), 0);
        return window;
    }
    // The window's first render buffer with its pixels and stride; null when it has none.
    ScreenBuffer* FirstBuffer(ScreenWindow* window, void*& pixels, int& stride)
    {
        // Room for two buffer pointers, the most any window here creates, and zeroed so the first
        // slot stays null when nothing is written.
        void* buffers[2] = {};
        pixels = nullptr;
        stride = 0;
        if (ScreenGetWindowPropertyPv(window, kScreenPropertyRenderBuffers, buffers) != 0 || !buffers[0]) {
            return nullptr;
        }
        auto* buffer = static_cast<ScreenBuffer*>(buffers[0]);
        // EXPECT again, since this helper returns a pointer; on failure pixels and stride keep
        // null and 0.
        EXPECT_EQ(ScreenGetBufferPropertyPv(buffer, kScreenPropertyPointer, &pixels), 0);
        EXPECT_EQ(ScreenGetBufferPropertyIv(buffer, kScreenPropertyStride, &stride), 0);
        return buffer;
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
        // Buffer size comes back as width then height in pixels, and bounds both loops below.
        ASSERT_EQ(ScreenGetBufferPropertyIv(buffer, kScreenPropertyBufferSize, size), 0);
        for (int y = 0; y < size[1]; ++y) {
            // Rows are stride bytes apart, which may be more than 4 × width, so each row start
            // comes from the stride; the size_t cast keeps y × stride out of int arithmetic.
            uint8_t* row = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride;
            for (int x = 0; x < size[0]; ++x) {
                // Four bytes per pixel in B, G, R, A order: with b 0x30, g 0x20, r 0x10 the
                // display reports 0x102030FF, read as R, G, B, A.
                row[4 * x] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = 255;
            }
        }
        // Mark the top-left pixel so orientation can be checked.
        static_cast<uint8_t*>(pixels)[0] = 1;
        // Area as x, y, width, height, here the whole buffer, so the post copies every pixel.
        int dirty[4] = {0, 0, size[0], size[1]};
        ASSERT_EQ(ScreenPostWindow(window, buffer, 1, dirty, kScreenWaitIdle), 0);
    }
};

TEST_F(ScreenTest, WindowHasThePanelSizeAndPostsFramesInRgba)
{
    ScreenWindow* window = MakeWindow();
    int size[2] = {};
    // The window takes the panel's 800 × 480 without any size being set.
    ASSERT_EQ(ScreenGetWindowPropertyIv(window, kScreenPropertySize, size), 0);
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 480);
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    FillAndPost(window, 0x30, 0x20, 0x10);
    // FillAndPost made exactly one post.
    EXPECT_EQ(Display::PostCount(), 1);
    DisplayFrame frame = Display::LastFrame();
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 480);
    EXPECT_EQ(frame.Pixel(400, 240), 0x102030FFu);
    // Only the blue byte of pixel 0 was set to 1, so the word becomes 0x102001FF: blue is the
    // third byte, and buffer row 0 is frame row 0.
    EXPECT_EQ(frame.Pixel(0, 0), 0x102001FFu);
}

// A post names what it changed: the display looks only there, so a change outside the named
// areas is not seen, and a post naming an empty area still counts as a post of the same frame.
TEST_F(ScreenTest, APostShowsOnlyTheAreasItNames)
{
    ScreenWindow* window = MakeWindow();
    // A single buffer, so the posts below all reuse the memory FillAndPost filled.
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 1), 0);
    FillAndPost(window, 0x30, 0x20, 0x10);
    void* pixels = nullptr;
    int stride = 0;
    ScreenBuffer* buffer = FirstBuffer(window, pixels, stride);
    ASSERT_NE(buffer, nullptr);
    // Sets blue, green and red to one value; alpha keeps the 255 from the fill.
    auto paint = [&](int x, int y, uint8_t value) {
        uint8_t* pixel = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride + 4 * x;
        pixel[0] = pixel[1] = pixel[2] = value;
    };
    paint(100, 50, 0xAA);   // inside the area named below
    paint(139, 59, 0xBB);   // its last pixel
    paint(140, 50, 0xCC);   // just right of it
    paint(100, 60, 0xDD);   // just below it
    // x 100, y 50, width 40, height 10 covers x 100 to 139 and y 50 to 59, so (139, 59) is inside
    // while (140, 50) and (100, 60) sit one pixel outside.
    const int area[4] = {100, 50, 40, 10};
    ASSERT_EQ(ScreenPostWindow(window, buffer, 1, area, kScreenWaitIdle), 0);
    DisplayFrame frame = Display::LastFrame();
    EXPECT_EQ(frame.Pixel(100, 50), 0xAAAAAAFFu);
    EXPECT_EQ(frame.Pixel(139, 59), 0xBBBBBBFFu);
    // Pixels outside the area keep the first fill's colour, though the buffer now holds 0xCC and
    // 0xDD there.
    EXPECT_EQ(frame.Pixel(140, 50), 0x102030FFu);
    EXPECT_EQ(frame.Pixel(100, 60), 0x102030FFu);

    const int none[4] = {0, 0, 0, 0};
    ASSERT_EQ(ScreenPostWindow(window, buffer, 1, none, kScreenWaitIdle), 0);
    // Three posts: the fill, the area post and this empty one.
    EXPECT_EQ(Display::PostCount(), 3);
    EXPECT_EQ(Display::LastFrame().rgba, frame.rgba);

    // Naming no area at all means the whole buffer.
    ASSERT_EQ(ScreenPostWindow(window, buffer, 0, nullptr, kScreenWaitIdle), 0);
    // A whole-buffer post now shows the two pixels the area post left out.
    EXPECT_EQ(Display::LastFrame().Pixel(140, 50), 0xCCCCCCFFu);
    EXPECT_EQ(Display::LastFrame().Pixel(100, 60), 0xDDDDDDFFu);
}

TEST_F(ScreenTest, TurnedWindowShowsItsDrawingAreaUpright)
{
    Display::SetPanelSize(800, 480);
    ScreenWindow* window = MakeWindow();
    int rotation = 90;
    // Rotation and a square buffer size are set before the buffers are created.
    ASSERT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyRotation, &rotation), 0);
    int square[2] = {800, 800};
    ASSERT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyBufferSize, square), 0);
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    FillAndPost(window, 0, 0, 200);
    DisplayFrame frame = Display::LastFrame();
    // With the 90° turn the frame is 480 wide and 800 tall, the panel's sides swapped, not the 800
    // × 800 buffer.
    EXPECT_EQ(frame.width, 480);
    EXPECT_EQ(frame.height, 800);
    EXPECT_EQ(Display::Rotation(), 90);
}

TEST_F(ScreenTest, FramesAreSavedAsPngWhenAFolderIsGiven)
{
    // A folder beside the root, named with the process id so runs at the same time use different
    // folders.
    std::string folder = Root() + "/../frames-" + std::to_string(::getpid());
    TestSupport::ScopedEnvironment frames("DEVICE_FRAMES_DIR", folder.c_str());
    ScreenWindow* window = MakeWindow();
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    // More frames than wait to be written at once, two of them the same as the one before.
    std::vector<DisplayFrame> posted;
    // Keeps a copy of each posted frame so every saved file can be compared with exactly what was
    // posted.
    Display::SetPostObserver([&posted](const DisplayFrame& frame) { posted.push_back(frame); });
    const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {10, 200, 30}, {1, 2, 3},  {1, 2, 3},
                                  {90, 80, 70},    {7, 7, 7}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {33, 66, 99}};
    for (const auto& c : colours) {
        FillAndPost(window, c[0], c[1], c[2]);
    }
    // Cleared before posted goes out of scope, so no later post reaches the lambda's reference.
    Display::SetPostObserver(nullptr);
    // Called before any file is read back, since writes can still be waiting when the last post
    // returns.
    Display::FinishSavingFrames();
    ASSERT_EQ(posted.size(), sizeof colours / sizeof colours[0]);
    for (size_t i = 0; i < posted.size(); ++i) {
        char name[32];
        // Files are numbered from 1 with four digits: posted[0] is frame-0001.png and the twelfth
        // frame is frame-0012.png.
        std::snprintf(name, sizeof name, "/frame-%04zu.png", i + 1);
        int width = 0;
        int height = 0;
        int channels = 0;
        // Asks for four channels; channels still reports what the file itself holds.
        unsigned char* pixels = stbi_load((folder + name).c_str(), &width, &height, &channels, 4);
        ASSERT_NE(pixels, nullptr) << name;
        EXPECT_EQ(width, posted[i].width);
        EXPECT_EQ(height, posted[i].height);
        EXPECT_EQ(channels, 4);
        EXPECT_EQ(std::memcmp(pixels, posted[i].rgba.data(), posted[i].rgba.size()), 0) << name;
        stbi_image_free(pixels);
    }
    // No thirteenth file: one file per post, repeated colours included.
    EXPECT_FALSE(std::filesystem::exists(folder + "/frame-0013.png"));
    std::filesystem::remove_all(folder);
}

// A frame that cannot be saved (its folder cannot be made, or the file takes fewer bytes than
// written) is said once on standard error and in the system log; when saving ends, the count of
// such frames is given.
TEST_F(ScreenTest, FramesThatCannotBeSavedAreSaidOnceAndCounted)
{
    // blocker becomes a plain file, so a folder beneath it cannot be made.
    const std::string blocker = Root() + "/../not-a-folder-" + std::to_string(::getpid());
    const std::string shortFolder = Root() + "/../short-frames-" + std::to_string(::getpid());
    struct Case {
        const char* what;
        std::string folder;
        unsigned long fileSizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"the folder cannot be made", blocker + "/frames", 0},
        {"a short write", shortFolder, 1024},
    };
    // Writes that file before any frame is posted.
    std::ofstream(blocker) << "a file";
    ScreenWindow* window = MakeWindow();
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 2), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends saving left from the case before and clears the log, so neither stream holds that
        // case's messages or count.
        Display::FinishSavingFrames();
        Platform::SystemLog::Clear();
        TestSupport::ScopedEnvironment frames("DEVICE_FRAMES_DIR", c.folder.c_str());
        ::testing::internal::CaptureStderr();
        {
            // The size limit is made only for the short-write case and is held in this block, so
            // it covers the posts and the finish.
            std::unique_ptr<TestSupport::ScopedFileSizeLimit> limit;
            if (c.fileSizeLimit != 0) {
                limit = std::make_unique<TestSupport::ScopedFileSizeLimit>(c.fileSizeLimit);
            }
            FillAndPost(window, 1, 2, 3);
            FillAndPost(window, 4, 5, 6);
            FillAndPost(window, 7, 8, 9);
            Display::FinishSavingFrames();
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        std::string logged;
        for (const Platform::SystemLogLine& line : Platform::SystemLog::Lines()) {
            logged += line.text + "\n";
        }
        // Three failing frames must give one "not saved (" message naming a frame path, and a
        // summary of 3, on standard error and in the system log alike.
        for (const std::string& text : {errors, logged}) {
            const size_t first = text.find("not saved (");
            ASSERT_NE(first, std::string::npos) << text;
            // Searching again after the first match fails only if a second message was written.
            EXPECT_EQ(text.find("not saved (", first + 1), std::string::npos) << text;
            EXPECT_NE(text.find(c.folder + "/frame-"), std::string::npos) << text;
            EXPECT_NE(text.find("3 frames not saved"), std::string::npos) << text;
        }
    }
    std::filesystem::remove(blocker);
    std::filesystem::remove_all(shortFolder);
}

TEST_F(ScreenTest, PngFilesDecodeToThePixelsGiven)
{
    // Noise, flat runs and every byte value, at an odd size and with rows farther apart than
    // their pixels.
    const int width = 37;
    const int height = 23;
    // 37 × 4 + 12 = 160 bytes a row; the 12 trailing bytes stay 0xEE and must not reach the
    // decoded image.
    const size_t stride = width * 4 + 12;
    std::vector<uint8_t> rgba(stride * height, 0xEE);
    // A fixed seed makes the noise rows the same on every run.
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) {
            // Rows 0 to 7 are noise; later rows hold y × 11 up to byte 50 and then add x, wrapped
            // to a byte: at y 8, byte 10 is 88 and byte 60 is 148.
            rgba[y * stride + x] = y < 8 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(y * 11 + (x > 50 ? x : 0));
        }
    }
    const std::string png = EncodePng(width, height, rgba.data(), stride);
    int w = 0;
    int h = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                  static_cast<int>(png.size()), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    for (int y = 0; y < height; ++y) {
        // Decoded rows are packed at 37 × 4 = 148 bytes while the source rows are 160 apart.
        EXPECT_EQ(std::memcmp(pixels + y * width * 4, rgba.data() + y * stride, width * 4), 0) << "row " << y;
    }
    stbi_image_free(pixels);
    // A zero width gives an empty string rather than an image.
    EXPECT_EQ(EncodePng(0, 5, rgba.data(), stride), "");
}

TEST_F(ScreenTest, FailuresCanBeInjected)
{
    ScreenWindow* window = MakeWindow();
    // Only z-order is made to fail here; other properties still work.
    Display::FailProperty(kScreenPropertyZorder, true);
    int zorder = 2;
    EXPECT_EQ(ScreenSetWindowPropertyIv(window, kScreenPropertyZorder, &zorder), -1);
    Display::FailBuffers(true);
    EXPECT_EQ(ScreenCreateWindowBuffers(window, 2), -1);
    // Slots start non-null so the check below shows the failing call cleared the first one.
    void* buffers[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
    EXPECT_EQ(ScreenGetWindowPropertyPv(window, kScreenPropertyRenderBuffers, buffers), -1);
    EXPECT_EQ(buffers[0], nullptr);
}

// The display has nothing of a window before its first post, so that post shows the whole
// buffer, whatever area it names.
TEST_F(ScreenTest, AFirstPostNamingPartOfTheScreenCapturesTheWholeBuffer)
{
    ScreenWindow* window = MakeWindow();
    ASSERT_EQ(ScreenCreateWindowBuffers(window, 1), 0);
    void* pixels = nullptr;
    int stride = 0;
    ScreenBuffer* buffer = FirstBuffer(window, pixels, stride);
    ASSERT_NE(buffer, nullptr);
    // Loops cover the whole 800 × 480 buffer, not just the corner posted.
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 800; ++x) {
            uint8_t* pixel = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride + 4 * x;
            // Blue holds x and green y, each wrapped to a byte, and red is fixed at 0x40.
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 0x40;
            pixel[3] = 255;
        }
    }
    // The post names only the top-left 10 × 10 pixels.
    const int corner[4] = {0, 0, 10, 10};
    ASSERT_EQ(ScreenPostWindow(window, buffer, 1, corner, kScreenWaitIdle), 0);
    DisplayFrame frame = Display::LastFrame();
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(frame.height, 480);
    // Three of the points lie outside the named corner; at (799, 479) x wraps to 0x1F and y to
    // 0xDF, so the expected word is 0x40DF1FFF.
    for (const auto& at : {std::make_pair(5, 5), std::make_pair(400, 240), std::make_pair(799, 479), std::make_pair(799, 0)}) {
        SCOPED_TRACE(std::to_string(at.first) + "," + std::to_string(at.second));
        EXPECT_EQ(frame.Pixel(at.first, at.second),
                  0x40000000u | (static_cast<uint32_t>(at.second & 0xFF) << 16) | (static_cast<uint32_t>(at.first & 0xFF) << 8) | 0xFFu);
    }
}

}  // namespace
