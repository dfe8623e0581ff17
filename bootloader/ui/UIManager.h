#pragma once
// The bootloader's user interface: one window on the panel with the canvas that draws into its
// buffer, the button layouts of every display type, the input queue fed by the touch and key
// reader threads, the packages on offer, and the screen being shown. The controller drives it
// through the entry points below; the installers report progress and ask for the password
// through the install interface it implements.

#include "CoreSystem/M2InputQueue.h"
#include "bootloader/FileEntry.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/ui/PictureStore.h"
#include "bootloader/ui/canvas/Canvas.h"
#include "platform/Screen.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Boot {

class ApplicationController;
class InstallerManager;
class UIState;

class UIManager : public InstallUserInterface {
public:
    // One layout button: the bottom-left corner of its icon on the unrotated panel (x from the
    // left, y up from the bottom edge) and the key mask of the front key that stands for it.
    struct Button {
        int32_t x = 0;
        int32_t y = 0;
        int32_t keyCode = 0;
    };
    struct Layout {
        int32_t width = 0;
        int32_t height = 0;
        Button buttons[5];
    };
    struct Point {
        int x = 0;
        int y = 0;
    };
    // One line of a drawn text: its anchor, and how far it reaches left and right.
    struct DrawnLine {
        double x = 0.0;
        double y = 0.0;
        double left = 0.0;
        double right = 0.0;
        std::string text;
    };
    // One text as a frame drew it (a password only ever appears masked here): the point and the
    // text the screen gave, and the lines it was set in.
    struct DrawnText {
        double x = 0.0;
        double y = 0.0;
        double height = 0.0;
        std::string text;
        std::vector<DrawnLine> lines;
    };

    // Creates the window and starts the key reader thread, then the touch reader thread.
    explicit UIManager(ApplicationController* owner);
    // Stops and joins the reader threads before anything else goes away, and frees the current
    // screen. The window stays (the device is shut down after).
    ~UIManager() override;
    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    // ---- Set-up by the controller ------------------------------------------------------------
    void SelectLayout(int displayType);
    void SetHardwareFamily(int family);
    // The install driver the loading screen runs; the controller hands it over once it has made
    // it. Without one an install ends in status 0.
    void SetInstallerManager(InstallerManager* installer) { installer_ = installer; }
    // A line the waiting screen shows under its own text from then on (empty: none), for what the
    // person should know while the device waits, as a flash that is full or failing.
    void SetNotice(const std::string& notice) { notice_ = notice; }
    const std::string& Notice() const { return notice_; }
    InstallerManager* GetInstallerManager() const { return installer_; }

    // ---- Entry points --------------------------------------------------------------------------
    int ShowWaitScreen();
    int ShowResultScreen();
    int RunFormatScreen();
    int RunInstall(const std::vector<FileEntry>& files);
    void RunFileSelection(const std::vector<FileEntry>& files);
    int RunFactoryResetScreen();
    // The screen loop from a first screen (which the manager then owns): 0 when a screen left it
    // through its event handling, 1 when a screen's run ended it. Every screen replaced on the
    // way is freed.
    int RunScreenLoop(UIState* first);
    // One input event (waiting up to 1 s) as a button number: 1, 2, 3, 4, 6, or 0 for none.
    int PollButton();
    // Input events until one stands for a button; its number.
    int WaitForButton();

    // ---- The install interface -----------------------------------------------------------------
    void Progress(int percent, const std::string& text) override;
    std::string GetInput() override;

    UIState* GetCurrentState() const { return current_.get(); }

    // ---- Drawing, for the screens ---------------------------------------------------------------
    // Starts a frame on the window's first render buffer: white, with y growing upwards from the
    // bottom edge. False when the window has no buffer to draw into: the frame is then skipped.
    bool BeginFrame();
    // Starts a frame over a screen's unchanging layer (the common layer and what the screen keeps
    // while it stays), named by the key. When the layer under that key was kept and the last
    // frame was drawn over it, the buffer is brought back to the layer where that frame drew over
    // it, the layer's texts become the frame's first texts, and layerShown is true: the frame
    // is then exactly the layer, as if drawn afresh. Otherwise the frame starts as BeginFrame
    // starts it and layerShown is false: the caller draws the layer and keeps it (KeepLayer).
    bool BeginLayeredFrame(const std::string& key, bool& layerShown);
    // Keeps the frame drawn so far as the layer under the key, with its texts.
    void KeepLayer(const std::string& key);
    // Posts the frame; the first one also tells the boot-logo program to stop ("stoplogo").
    void EndFrame();
    // The window's ID string from the next post on: what the screen shown names itself
    // (ScreenName.h). Set only when it changes.
    void NameWindow(const std::string& name);
    // Draws the lines of a text with the canvas's current settings, rounded to whole pixels, and
    // keeps the text for the frame's record.
    void DrawText(const DrawnText& text);
    // The texts the last frame drew, in order.
    const std::vector<DrawnText>& LastFrameTexts() const { return lastFrameTexts_; }

    // Button 1 to 5 of the current layout; turned by the display's rotation unless raw.
    Point GetButtonPosition(int button, bool raw) const;
    Point RotatePosition(Point raw) const;
    int ButtonAtPoint(int x, int y) const;
    int ButtonForKey(uint16_t mask) const;
    int ButtonForEvent(const CoreSystem::InputEvent& event) const;
    // The same for any layout: the button number (1, 2, 3, 4, 6) or 0.
    static int ButtonAtPoint(const Layout& layout, int x, int y);
    static int ButtonForKey(const Layout& layout, uint16_t mask);

    // How a person reaches layout button 1 to 5: its front key, when pressing it reports that
    // button, and the touch position in the middle of its box (the touch driver's frame: the
    // unturned panel, which the hit test compares with the raw layout positions, whatever the
    // rotation). False for a number outside 1 to 5.
    struct ButtonReach {
        bool hasKey = false;
        uint16_t key = 0;
        bool hasTouch = false;
        Point touch;
    };
    static bool ReachButton(const Layout& layout, int button, ButtonReach& reach);
    // The same on the layout the UI has selected last; false before any UI has selected one.
    static bool ReachShownButton(int button, ButtonReach& reach);

    // ---- State the screens read and write -------------------------------------------------------
    Canvas& GetCanvas() { return canvas_; }
    // The embedded pictures, each decoded once.
    PictureStore& Pictures() { return pictures_; }
    int LogicalWidth() const { return logicalWidth_; }
    int LogicalHeight() const { return logicalHeight_; }
    int WindowHeight() const { return windowHeight_; }
    int Rotation() const { return screenInfo_[0]; }
    int DisplayType() const { return displayType_; }
    int HardwareFamily() const { return hardwareFamily_; }
    const Layout& CurrentLayout() const { return currentLayout_; }
    std::vector<FileEntry>& Files() { return files_; }
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index) { selectedIndex_ = index; }
    int StatusCode() const { return statusCode_; }
    void SetStatusCode(int status) { statusCode_ = status; }

    static const std::map<int32_t, Layout>& LayoutTable();

private:
    // Frame start up to the canvas's transform; the buffer is cleared to white when asked.
    bool StartFrame(bool clear);
    void CreateWindow();
    void ReadScreenInfo();
    // Makes the current layout the one ReachShownButton reaches, or none.
    void PublishLayout(bool shown) const;
    // Makes the screen current (freeing the one it replaces), renders it and runs it.
    int ShowAndRun(UIState* screen);
    // Makes the screen current, freeing the one it replaces; null leaves none.
    void Replace(UIState* screen);

    std::unique_ptr<UIState> current_;
    ApplicationController* owner_;
    InstallerManager* installer_ = nullptr;
    std::string notice_;
    Canvas canvas_;
    PictureStore pictures_;
    Platform::ScreenContext* context_ = nullptr;
    Platform::ScreenWindow* window_ = nullptr;
    Platform::ScreenBuffer* renderBuffers_[2] = {nullptr, nullptr};
    void* pixels_ = nullptr;
    int32_t windowWidth_ = 0;
    int32_t windowHeight_ = 0;
    int32_t logicalWidth_ = 0;
    int32_t logicalHeight_ = 0;
    int32_t screenInfo_[3] = {0, 0, 0};
    int32_t displayType_ = 0;
    Layout currentLayout_;
    int32_t hardwareFamily_ = 0;
    std::vector<FileEntry> files_;
    int32_t selectedIndex_ = 0;
    int32_t statusCode_ = 1;
    std::vector<DrawnText> frameTexts_;
    std::vector<DrawnText> lastFrameTexts_;
    // The unchanging layer of the screen being shown: its key, its pixels (the whole buffer as
    // the layer left it) and texts, the buffer it was drawn into, and where the last frame drew
    // over it.
    struct Layer {
        bool kept = false;
        std::string key;
        std::vector<unsigned char> pixels;
        std::vector<DrawnText> texts;
        void* buffer = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        Canvas::PixelBox changed;
    };
    Layer layer_;
    // Whether the frame being drawn started over the layer (or keeps it).
    bool frameOnLayer_ = false;
    // Whether the buffer holds the layer with only the last frame's changes over it.
    bool bufferOnLayer_ = false;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int frameStride_ = 0;
    // Whether every pixel of the frame being drawn may have changed; when not, the frame changed
    // only frameRestored_ (the layer brought back over the last frame's changes) and what the
    // canvas drew since.
    bool frameWhole_ = true;
    Canvas::PixelBox frameRestored_;
    // Declared last, so it goes first: its destructor stops and joins the reader threads before
    // anything they could reach is gone.
    CoreSystem::M2InputQueue inputQueue_;
    bool logoStopped_ = false;
    std::string windowName_;
};

}  // namespace Boot
