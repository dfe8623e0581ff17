// The UI manager's window: rotation from the screen-info file, the Screen calls' error lines, a
// window without buffers, the first frame's "stoplogo", and the background as posted.

#include "tests/ui/UITest.h"

#include "bootloader/ui/PictureIds.h"
#include "bootloader/ui/UIAssets.h"
#include "bootloader/ui/UIState.h"
#include "platform/NameRegistry.h"
#include "platform/Screen.h"

namespace UITests {
namespace {

using Platform::Display;

class UIWindowTest : public UITest {};

// Draws one picture (or fill) at the origin over the common layer.
class PictureScreen : public Boot::UIState {
public:
    PictureScreen(Boot::UIManager* manager, int id)
        : UIState(manager, manager->LogicalWidth(), manager->LogicalHeight()), id_(id)
    {
    }
    void Draw() override { DrawImage(id_, 0, 0); }

private:
    int id_;
};

struct RotationCase {
    int rotation;
    int bufferWidth, bufferHeight;
    int logicalWidth, logicalHeight;
    int positionX, positionY;
};

TEST_F(UIWindowTest, RotationFromTheScreenInfoFileShapesTheWindow)
{
    const RotationCase cases[] = {
        {0, 800, 480, 800, 480, 0, 0},
        {90, 800, 800, 480, 800, 0, 0},
        {180, 800, 480, 800, 480, 0, 0},
        {270, 800, 800, 480, 800, 0, -320},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.rotation);
        WriteRotation(c.rotation);
        Boot::UIManager& ui = UI();
        EXPECT_EQ(Display::Rotation(), c.rotation);
        int width = 0, height = 0, x = 0, y = 0;
        Display::BufferSize(width, height);
        Display::Position(x, y);
        EXPECT_EQ(width, c.bufferWidth);
        EXPECT_EQ(height, c.bufferHeight);
        EXPECT_EQ(ui.LogicalWidth(), c.logicalWidth);
        EXPECT_EQ(ui.LogicalHeight(), c.logicalHeight);
        EXPECT_EQ(x, c.positionX);
        EXPECT_EQ(y, c.positionY);
        DestroyUI();
        Display::Reset();
    }
}

TEST_F(UIWindowTest, MissingScreenInfoMeansNoRotation)
{
    Boot::UIManager& ui = UI();
    EXPECT_EQ(ui.Rotation(), 0);
    EXPECT_EQ(ui.LogicalWidth(), 800);
    EXPECT_EQ(ui.LogicalHeight(), 480);
}

struct FailureCase {
    int property;
    const char* lines;
};

TEST_F(UIWindowTest, FailedScreenCallsAreReportedAndConstructionGoesOn)
{
    const FailureCase cases[] = {
        {Platform::kScreenPropertyZorder, "ERROR: SCREEN_PROPERTY_ZORDER\n"},
        {Platform::kScreenPropertySize, "ERROR: Get SCREEN_PROPERTY_SIZE\nERROR: SCREEN_PROPERTY_SIZE\n"},
        {Platform::kScreenPropertyRotation, "ERROR: SCREEN_PROPERTY_ROTATION\n"},
        {Platform::kScreenPropertyBufferSize, "ERROR: Set SCREEN_PROPERTY_BUFFER_SIZE\n"},
        {Platform::kScreenPropertyUsage, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.property);
        Display::FailProperty(c.property, true);
        TestSupport::StdoutCapture output;
        UI();
        EXPECT_EQ(output.Text(), c.lines);
        DestroyUI();
        Display::Reset();
    }
}

TEST_F(UIWindowTest, AWindowWithoutBuffersSkipsItsFrames)
{
    Display::FailBuffers(true);
    Boot::UIManager& ui = UI();
    EXPECT_EQ(ui.ShowWaitScreen(), 1);
    EXPECT_EQ(Display::PostCount(), 0);
    EXPECT_FALSE(Platform::IsNameAttached("stoplogo"));
}

TEST_F(UIWindowTest, AWindowOfNoSizeSkipsItsFrames)
{
    // Without the window's size the buffers cannot be made: drawing must not go through them.
    Display::FailProperty(Platform::kScreenPropertySize, true);
    TestSupport::StdoutCapture quiet;
    EXPECT_EQ(UI().ShowWaitScreen(), 1);
    EXPECT_EQ(Display::PostCount(), 0);
}

TEST_F(UIWindowTest, BuffersSmallerThanTheWindowAreDrawnWithinTheirBounds)
{
    // Turned, the window wants 800 x 800 buffers; when that size cannot be set its buffers stay
    // at the panel's 800 x 480, and drawing keeps inside them.
    WriteRotation(90);
    Display::FailProperty(Platform::kScreenPropertyBufferSize, true);
    TestSupport::StdoutCapture quiet;
    Boot::UIManager& ui = UI();
    EXPECT_EQ(ui.WindowHeight(), 800);
    EXPECT_EQ(ui.ShowWaitScreen(), 1);
    EXPECT_EQ(Display::PostCount(), 1);
    Platform::DisplayFrame frame = Display::LastFrame();
    EXPECT_EQ(frame.Pixel(5, frame.height - 1), kBackground);
}

TEST_F(UIWindowTest, OnlyTheFirstFrameTellsTheLogoToStop)
{
    Boot::UIManager& ui = UI();
    EXPECT_FALSE(Platform::IsNameAttached("stoplogo"));
    ui.ShowWaitScreen();
    EXPECT_TRUE(Platform::IsNameAttached("stoplogo"));
    Platform::ResetNames();
    ui.ShowWaitScreen();
    EXPECT_FALSE(Platform::IsNameAttached("stoplogo"));
    EXPECT_EQ(Display::PostCount(), 2);
}

TEST_F(UIWindowTest, TheBackgroundCoversTheScreenAndIsStretchedOnWideDisplays)
{
    // An 800-wide layout on a 1280-wide panel: the 800 x 800 background leaves the rest white.
    Display::SetPanelSize(1280, 480);
    Boot::UIManager& narrow = UI(1);
    PictureScreen(&narrow, 24).Render();
    EXPECT_EQ(PixelAt(20, 460), kBackground);
    EXPECT_EQ(PixelAt(799, 240), kBackground);
    EXPECT_EQ(PixelAt(1200, 240), 0xFFFFFFFFu);
    DestroyUI();

    Display::SetPanelSize(1280, 480);
    Boot::UIManager& wide = UI(10);
    PictureScreen(&wide, 24).Render();
    EXPECT_EQ(PixelAt(1200, 240), kBackground);
    EXPECT_EQ(PixelAt(1279, 479), kBackground);
}

struct FillCase {
    int id;
    int x, y;
    uint32_t expected;
};

TEST_F(UIWindowTest, PictureIdsFillOrDrawNothing)
{
    Boot::UIManager& ui = UI();
    const FillCase cases[] = {
        {14, 400, 240, 0xFF0000FF},
        {16, 400, 240, 0x0000FFFF},
        {18, 400, 240, 0x000000FF},
        // Gradients run from the colour at the origin to white at (W, W).
        {19, 10, 10, 0xFF0000FF},
        {22, 10, 10, 0x808080FF},
        // Past the last picture: nothing over the background.
        {24, 400, 240, kBackground},
        {99, 400, 240, kBackground},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.id);
        PictureScreen(&ui, c.id).Render();
        EXPECT_TRUE(Near(PixelAt(c.x, c.y), c.expected, 16));
    }
}

// Each named picture id carries an embedded PNG of the size the screens place it by (the width
// and height of the PNG's header, big-endian at bytes 16 and 20).
TEST_F(UIWindowTest, NamedPictureIdsCarryTheirPictures)
{
    namespace Id = Boot::PictureId;
    struct SizeCase {
        int id;
        uint32_t width, height;
    };
    const SizeCase cases[] = {
        {Id::kBackground, 800, 800},   {Id::kGreenPlay, 64, 64},       {Id::kRedCross, 64, 64},
        {Id::kUpArrow, 64, 64},        {Id::kDownArrow, 64, 64},       {Id::kOrangePlay, 64, 64},
        {Id::kStickToDevice, 350, 89}, {Id::kProgressFrame, 435, 65},  {Id::kFolderExclamation, 124, 84},
        {Id::kFolderPadlock, 124, 84}, {Id::kFolderQuestion, 124, 84}, {Id::kTick, 80, 80},
        {Id::kKeypad, 171, 205},       {Id::kColourBars, 800, 480},    {Id::kRetryWarning, 62, 62},
    };
    auto word = [](const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.id);
        Boot::EmbeddedFile png = Boot::UIAssets::Picture(c.id);
        ASSERT_NE(png.data, nullptr);
        ASSERT_GE(png.size, 24u);
        EXPECT_EQ(word(png.data + 16), c.width);
        EXPECT_EQ(word(png.data + 20), c.height);
    }
    for (int id = Id::kFirstFill; id <= Id::kLastFill; ++id) {
        EXPECT_EQ(Boot::UIAssets::Picture(id).data, nullptr) << id;
    }
}

// A screen whose changing part is a bar out to the right edge of the window, in a colour of its
// own; its still part's key can be changed, which makes the next frame draw the layer anew.
class EdgeBarScreen : public Boot::UIState {
public:
    explicit EdgeBarScreen(Boot::UIManager* manager)
        : UIState(manager, manager->LogicalWidth(), manager->LogicalHeight())
    {
    }
    void Draw() override {}
    unsigned red = 0;
    std::string stillKey;

protected:
    void DrawChanging() override
    {
        Boot::Canvas& canvas = manager_->GetCanvas();
        canvas.NoLine();
        canvas.SetFillColor(red, 40, 200);
        canvas.Rectangle(width_ - 60, 100, width_, 160);
    }
    std::string StillKey() const override { return stillKey; }
};

// A frame drawn over the kept layer posts only what it changed, and that includes the buffer's
// last column: the posted frame is the one a whole redraw of the same screen posts.
TEST_F(UIWindowTest, AFrameOverTheKeptLayerPostsItsChangesOutToTheRightEdge)
{
    Boot::UIManager& ui = UI();
    EdgeBarScreen screen(&ui);
    screen.red = 250;
    screen.Render();
    const int right = Display::LastFrame().width - 1;
    ASSERT_EQ(PixelAt(right, 130), 0xFA28C8FFu);

    screen.red = 10;
    screen.Render();  // over the kept layer
    const Platform::DisplayFrame overLayer = Display::LastFrame();
    EXPECT_EQ(PixelAt(right, 130), 0x0A28C8FFu);

    screen.stillKey = "drawn anew";
    screen.Render();  // the whole frame
    const Platform::DisplayFrame whole = Display::LastFrame();
    ASSERT_EQ(overLayer.width, whole.width);
    ASSERT_EQ(overLayer.height, whole.height);
    int differing = 0;
    for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) {
            if (overLayer.Pixel(x, y) != whole.Pixel(x, y) && differing++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": posted over the layer " << std::hex
                              << overLayer.Pixel(x, y) << ", drawn whole " << whole.Pixel(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace UITests
