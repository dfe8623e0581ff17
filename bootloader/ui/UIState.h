#pragma once
// One screen of the bootloader: it draws itself through the UI manager's canvas, turns a button
// number into the next screen, and may run a task of its own. Drawing positions are in the
// frame the UI manager sets up: x from the left, y upwards from the bottom edge.

#include <string>
#include <vector>

namespace Boot {

class UIManager;

class UIState {
public:
    UIState(UIManager* manager, int width, int height);
    virtual ~UIState();
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    // A progress report from an installer; the base ignores it.
    virtual void Progress(int percent, const std::string& text);
    // The screen's own task; 0 ends a screen loop. The base returns 1.
    virtual int Run();
    // The screen itself to stay, a new screen to change to, or null to leave. The base stays.
    virtual UIState* OnEvent(int button);
    // Text the user enters; the base has none.
    virtual std::string GetInput();
    // The screen's own content.
    virtual void Draw() = 0;
    // The layer under every screen: background and version footer.
    virtual void DrawCommon();

    // One full frame: frame start, common layer, the screen's content, post. What stays the same
    // while the screen does (the common layer and DrawStill) is drawn once and kept; the frames
    // after it draw only DrawChanging over the kept layer, which gives the same pixels.
    void Render();

    // Picture id (PictureIds.h) with its bottom-left corner at (x, y); ids 14 to 22 fill the
    // screen, other ids without a picture draw nothing.
    void DrawImage(int id, int x, int y);
    // The screen in one colour, or in a gradient from the colour to white.
    void FillScreen(unsigned red, unsigned green, unsigned blue, bool gradient);

    int Width() const { return width_; }
    int Height() const { return height_; }

protected:
    // The screen's content in two parts, drawn in this order: what stays while the screen does
    // and StillKey is unchanged, and what may change from frame to frame. Nothing the changing
    // part draws may lie under what the still part draws, and the changing part sets every
    // canvas setting it draws with. Unless a screen splits its content, all of Draw changes.
    virtual void DrawStill() {}
    virtual void DrawChanging() { Draw(); }
    // The state the still part depends on, beyond the screen itself.
    virtual std::string StillKey() const { return std::string(); }
    // What the window is named while the screen is shown (ScreenName.h); the base names none.
    virtual std::string WindowName() const { return std::string(); }

    // The screens' text settings: the embedded font at the height, centred both ways, white,
    // no outline.
    void TextSettings(double height);
    // Picture id at the drawing position of layout button 1 to 5.
    void DrawIcon(int id, int button);
    // The red progress bar inside the progress frame (PictureId::kProgressFrame).
    void DrawProgressBar(int percent);
    // The picture of an outcome in the middle of the screen: the tick for status 1, otherwise
    // the folder with the status number in its bubble.
    void DrawStatusPicture(int status);
    // Draws a text with the current text settings. A centred text too wide for the window is
    // wrapped at spaces onto further centred lines, stacked upwards so that its last line stands
    // at y and the block keeps clear of what lies below it; a word too wide on its own keeps its
    // line whole.
    void DrawText(double x, double y, const std::string& text);
    // The lines a text centred at x is set in with the current font.
    std::vector<std::string> WrapText(double x, const std::string& text);
    // The distance between the lines of a wrapped text in the current font.
    double LineSpacing();
    // A name to be centred at (x, y) with the current font, shortened in the middle with "..."
    // when it is too wide for its place (inside the window and clear of the buttons' icons in
    // its row), so that both its ends show. It comes back in UTF-8 (a name whose bytes are not
    // UTF-8 has each byte read as one character) and is cut only between characters.
    std::string FitName(double x, double y, const std::string& name);

    UIManager* manager_;
    int width_;
    int height_;

private:
    // The four lines of the version footer, read when the screen first shows them: the versions
    // and the identity they name stay as they are while the program runs, so every later frame
    // of the screen takes them from here instead of asking the hardware manager again.
    const std::vector<std::string>& FooterLines() const;
    static std::vector<std::string> ReadFooterLines();
    // Names the kept layer of this screen in its present state.
    std::string LayerKey() const;

    // Tells this screen from every other one made in the process, for the kept layer.
    unsigned long long serial_;
    // Whether the current text settings centre texts (the screens' settings) or set them from
    // the left (the footer's).
    bool textCentred_ = false;
    mutable std::vector<std::string> footer_;  // empty until first read
};

}  // namespace Boot
