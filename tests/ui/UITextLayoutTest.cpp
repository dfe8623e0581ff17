// Texts on the panel: centred texts too wide for the window wrap at spaces onto centred lines
// inside it, the result screen's countdown keeps above a wrapped status, file names too long for
// their place are shortened in the middle, and the install label stays on the panel at every
// rotation.

#include "tests/ui/UITest.h"

#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/FormatUIState.h"
#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/canvas/TextCharacters.h"
#include "platform/Screen.h"
#include "platform/simulation/FlashPrograms.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace UITests {
namespace {

using Platform::Display;

// The exact text the format screen shows on failure, looked up by that text later in the tests.
const char kFormatFailure[] = "Formatting: Could not Format File System, Waiting for new Install Image...";
const char kLongName[] = "Release-2024-05-17-full-system-image-with-maps-voices-and-every-region-final-build.ov1";

// A window the UI lays out in: rotation, panel and display type.
struct Window {
    int rotation;
    int panelWidth, panelHeight;
    int displayType;
    // Width after rotation: turning by 90 or 270 swaps the panel's sides, so the width becomes
    // 480.
    int logicalWidth;
};

const Window kWindows[] = {
    {0, 800, 480, 1, 800},
    {90, 800, 480, 1, 480},
    {180, 800, 480, 1, 800},
    {270, 800, 480, 3, 480},
    {0, 640, 516, 14, 640},
};

std::string Describe(const Window& w)
{
    std::ostringstream text;
    text << w.panelWidth << "x" << w.panelHeight << " turned " << w.rotation;
    return text.str();
}

class UITextLayoutTest : public UITest {
protected:
    Boot::UIManager& Open(const Window& w)
    {
        // A new manager and a reset display for each window. The rotation file must be written
        // before UI makes the manager, since it is read at that point.
        DestroyUI();
        Display::Reset();
        Display::SetPanelSize(w.panelWidth, w.panelHeight);
        WriteRotation(w.rotation);
        Boot::UIManager& ui = UI(w.displayType);
        // Checks that the rotation and display type produced the intended width.
        EXPECT_EQ(ui.LogicalWidth(), w.logicalWidth);
        return ui;
    }

    // Every line of the last frame lies inside the drawing area, and no two lines overlap (each
    // taken as its width by its font height).
    void ExpectAllOnThePanel(const Boot::UIManager& ui)
    {
        // Each line is treated as a box of its measured width, reaching half the font height above
        // and below its y.
        struct Box {
            double left, right, bottom, top;
            std::string text;
        };
        std::vector<Box> boxes;
        for (const Boot::UIManager::DrawnText& drawn : ui.LastFrameTexts()) {
            ASSERT_FALSE(drawn.lines.empty()) << drawn.text;
            for (const Boot::UIManager::DrawnLine& line : drawn.lines) {
                EXPECT_GE(line.left, 0.0) << line.text;
                EXPECT_LE(line.right, ui.LogicalWidth()) << line.text;
                EXPECT_GT(line.y, 0.0) << line.text;
                EXPECT_LT(line.y, ui.LogicalHeight()) << line.text;
                boxes.push_back({line.left, line.right, line.y - drawn.height / 2, line.y + drawn.height / 2, line.text});
            }
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                // Boxes whose edges only touch count as apart.
                const bool apart = a.right <= b.left || b.right <= a.left || a.top <= b.bottom || b.top <= a.bottom;
                EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\"";
            }
        }
    }

    // The lines of a wrapped text: centred on its point, one line spacing apart upwards with the
    // last on its point, and together the text again.
    void ExpectWrapped(const Boot::UIManager::DrawnText& drawn, double spacing)
    {
        std::string joined;
        for (size_t i = 0; i < drawn.lines.size(); ++i) {
            const Boot::UIManager::DrawnLine& line = drawn.lines[i];
            // Joining with single spaces must rebuild the text, so lines break only at spaces and
            // drop nothing.
            joined += (i ? " " : "") + line.text;
            EXPECT_DOUBLE_EQ(line.x, drawn.x);
            // Each line's measured middle must sit on the text's x, not just its anchor point.
            EXPECT_NEAR((line.left + line.right) / 2, drawn.x, 1e-9) << line.text;
            EXPECT_DOUBLE_EQ(line.y, drawn.y + spacing * static_cast<double>(drawn.lines.size() - 1 - i));
        }
        EXPECT_EQ(joined, drawn.text);
    }
};

TEST_F(UITextLayoutTest, CentredTextsWiderThanTheWindowWrapOntoLinesInsideIt)
{
    for (const Window& w : kWindows) {
        SCOPED_TRACE(Describe(w));
        Boot::UIManager& ui = Open(w);
        Boot::LoadingUIState loading(&ui, ui.LogicalWidth(), ui.LogicalHeight());
        for (const char* status : {"Begin Configuration Update", kFormatFailure}) {
            SCOPED_TRACE(status);
            // Progress draws a frame each time, so the checks below read the frame for this
            // status.
            loading.Progress(40, status);
            ExpectAllOnThePanel(ui);
            Boot::UIManager::DrawnText drawn = Find(status);
            ASSERT_EQ(drawn.text, status);
            ExpectWrapped(drawn, 43);
            if (std::string(status) == kFormatFailure) {
                // The long failure text wraps in every window, including the 800 and 640 wide
                // ones.
                EXPECT_GT(drawn.lines.size(), 1u);
            } else if (w.logicalWidth == 480) {
                // Only the upright 480-wide window is too narrow for it.
                ASSERT_EQ(drawn.lines.size(), 2u);
                EXPECT_EQ(drawn.lines[0].text, "Begin Configuration");
                EXPECT_EQ(drawn.lines[1].text, "Update");
            } else {
                EXPECT_EQ(drawn.lines.size(), 1u);
            }
        }
    }
}

TEST_F(UITextLayoutTest, TextsThatFitKeepOneLine)
{
    Boot::UIManager& ui = Open(kWindows[1]);
    // The logical size of the 800 x 480 panel turned 90 degrees.
    Boot::LoadingUIState loading(&ui, 480, 800);
    loading.Progress(40, "Updating Configuration...");
    Boot::UIManager::DrawnText drawn = Find("Updating Configuration...");
    ASSERT_EQ(drawn.lines.size(), 1u);
    EXPECT_EQ(drawn.lines[0].text, "Updating Configuration...");
    // A single line sits exactly at the text's own point, with no wrap offset.
    EXPECT_EQ(drawn.lines[0].y, drawn.y);
}

TEST_F(UITextLayoutTest, AWordWiderThanTheWindowStaysWholeOnItsLine)
{
    Boot::UIManager& ui = Open(kWindows[1]);
    Boot::LoadingUIState loading(&ui, 480, 800);
    // A word of thirty W's cannot fit in 480 on its own; it is kept whole on its own line and
    // never split.
    const std::string word(30, 'W');
    loading.Progress(0, "Installing " + word + " now");
    Boot::UIManager::DrawnText drawn = Find("Installing " + word + " now");
    ASSERT_EQ(drawn.lines.size(), 3u);
    EXPECT_EQ(drawn.lines[0].text, "Installing");
    EXPECT_EQ(drawn.lines[1].text, word);
    EXPECT_EQ(drawn.lines[2].text, "now");
}

TEST_F(UITextLayoutTest, TheFormatFailureStaysOnTheTurnedPanel)
{
    Boot::UIManager& ui = Open(kWindows[1]);
    // With mount failing and /fs/etfs removed, the format screen ends with result 0 and shows its
    // failure text.
    Platform::FlashPrograms::SetFailing("mount", true);
    std::filesystem::remove_all(Host("/fs/etfs"));
    Boot::FormatUIState format(&ui, 480, 800);
    format.Run();
    ASSERT_EQ(format.Result(), 0);
    ExpectAllOnThePanel(ui);
    Boot::UIManager::DrawnText drawn = Find(kFormatFailure);
    ExpectWrapped(drawn, 43);
    // No text cut off at the panel's edges: nothing white in their outer columns.
    Platform::DisplayFrame frame = Display::LastFrame();
    ASSERT_EQ(frame.width, 480);
    int bright = 0;
    for (int y = 0; y < frame.height; ++y) {
        // The five outer columns on each side are checked; the top byte is red, which is 0x11 for
        // the background, so only a drawn text can pass 0x80.
        for (int x : {0, 1, 2, 3, 4, 475, 476, 477, 478, 479}) {
            bright += (frame.Pixel(x, y) >> 24) > 0x80 ? 1 : 0;
        }
    }
    EXPECT_EQ(bright, 0);
}

TEST_F(UITextLayoutTest, TheCountdownStaysAboveAWrappedStatus)
{
    for (const Window& w : {kWindows[0], kWindows[1]}) {
        SCOPED_TRACE(Describe(w));
        Boot::UIManager& ui = Open(w);
        // Status 501 has the longest text, and it wraps to two lines only in the 480-wide window.
        ui.SetStatusCode(501);
        ui.ShowResultScreen();
        ExpectAllOnThePanel(ui);
        Boot::UIManager::DrawnText status = Find("Factory Reset Error. Full Install Needed.");
        Boot::UIManager::DrawnText countdown = Find("Rebooting in 1 Seconds...");
        ASSERT_FALSE(status.lines.empty());
        ASSERT_EQ(countdown.lines.size(), 1u);
        EXPECT_EQ(status.lines.size(), w.logicalWidth == 480 ? 2u : 1u);
        // The countdown keeps its distance above the status's top line.
        EXPECT_DOUBLE_EQ(countdown.lines[0].y - status.lines.front().y, 50.0);
    }
}

TEST_F(UITextLayoutTest, LongFileNamesAreShortenedInTheMiddle)
{
    const std::string name = kLongName;
    const std::string spaced = "My Holiday Package With A Very Long Descriptive Name For Every Region Of The World.ov1";
    for (const Window& w : kWindows) {
        SCOPED_TRACE(Describe(w));
        Boot::UIManager& ui = Open(w);
        const int width = ui.LogicalWidth();
        const int height = ui.LogicalHeight();
        for (const std::string& file : {name, spaced}) {
            // The long name is selected first, then the short one, to show that only names too
            // long for their place are shortened.
            ui.Files() = {{"short.ov1", "/mnt/stick/short.ov1"}, {file, "/mnt/stick/" + file}};
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(which ? "confirm" : "list");
                ui.SetSelectedIndex(1);
                if (which == 0) {
                    Boot::InteractiveUIState(&ui, width, height).Render();
                } else {
                    Boot::ConfirmUIState(&ui, width, height).Render();
                }
                ExpectAllOnThePanel(ui);
                const Boot::UIManager::DrawnText& shown = ui.LastFrameTexts().back();
                ASSERT_EQ(shown.lines.size(), 1u);
                const std::string& text = shown.text;
                EXPECT_NE(text.find("..."), std::string::npos) << text;
                EXPECT_LT(text.size(), file.size());
                // The first and last eight bytes are kept, so the ".ov1" ending and the four
                // characters before it survive.
                EXPECT_EQ(text.substr(0, 8), file.substr(0, 8)) << text;
                EXPECT_EQ(text.substr(text.size() - 8), file.substr(file.size() - 8)) << text;
                // Clear of the icons in its row.
                for (int button = 1; button <= 5; ++button) {
                    const Boot::UIManager::Point icon = ui.GetButtonPosition(button, false);
                    // An icon counts as in the text's row when its 64-high square comes within 10
                    // of the text's y; the name must then end before it or start after it.
                    if (icon.y <= shown.y + 10 && icon.y + 64 >= shown.y - 10) {
                        EXPECT_TRUE(shown.lines[0].right < icon.x || shown.lines[0].left > icon.x + 64)
                            << text << " and button " << button;
                    }
                }

                ui.SetSelectedIndex(0);
                if (which == 0) {
                    Boot::InteractiveUIState(&ui, width, height).Render();
                } else {
                    Boot::ConfirmUIState(&ui, width, height).Render();
                }
                EXPECT_EQ(ui.LastFrameTexts().back().text, "short.ov1");
            }
        }
    }
}

TEST_F(UITextLayoutTest, NamesOutsideAsciiShowEveryCharacter)
{
    // Each pair would look alike if the letters outside ASCII were dropped; a name in Latin-1
    // bytes shows as the same name in UTF-8.
    struct Pair {
        std::string name, other;
        bool same;
    };
    // In the first three pairs, the second name is the first with its non-ASCII characters left
    // out; the fourth pair gives the same name spelled in Latin-1 and in UTF-8, which must draw
    // the same frame.
    const Pair pairs[] = {
        {"Gr\xC3\xB6\xC3\x9F" "eres_Update.ov1", "Greres_Update.ov1", false},
        {"\xC3\x84rger.ov1", "rger.ov1", false},
        {"\xE6\x9B\xB4\xE6\x96\xB0.ov1", ".ov1", false},
        {"Gr\xF6\xDF" "eres_Update.ov1", "Gr\xC3\xB6\xC3\x9F" "eres_Update.ov1", true},
    };
    Boot::UIManager& ui = Open(kWindows[0]);
    auto frameOf = [&ui](const std::string& name) {
        ui.Files() = {{name, "/mnt/stick/" + name}};
        ui.SetSelectedIndex(0);
        Boot::InteractiveUIState(&ui, ui.LogicalWidth(), ui.LogicalHeight()).Render();
        // The whole RGBA buffer is returned, so the comparison covers every pixel, not just the
        // recorded texts.
        return Display::LastFrame().rgba;
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        const std::vector<uint8_t> frame = frameOf(p.name);
        // The recorded text is the name converted by TextAsUtf8, so Latin-1 bytes show as their
        // UTF-8 form.
        EXPECT_EQ(ui.LastFrameTexts().back().text, Boot::TextAsUtf8(p.name));
        EXPECT_EQ(frame == frameOf(p.other), p.same);
    }
}

TEST_F(UITextLayoutTest, LongNamesAreShortenedBetweenCharacters)
{
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    const std::string names[] = {
        // Umlauts in UTF-8, hiragana (three bytes each), faces (four bytes each), and the
        // umlauts once more as Latin-1 bytes (one byte each, not UTF-8).
        repeat("\xC3\x84rger_\xC3\xBC" "ber_Gr\xC3\xB6\xC3\x9F" "e_", 8) + ".ov1",
        repeat("\xE3\x81\x82\xE3\x81\x84", 30) + ".ov1",
        "x" + repeat("\xF0\x9F\x98\x80", 40) + ".ov1",
        repeat("\xC4rger_\xFC" "ber_Gr\xF6\xDF" "e_", 8) + ".ov1",
    };
    // Turns a text into its code points, so the ends are compared character by character rather
    // than byte by byte.
    auto codes = [](const std::string& text) {
        std::vector<char32_t> out;
        for (const Boot::TextCharacter& c : Boot::TextCharacters(text)) {
            out.push_back(c.code);
        }
        return out;
    };
    for (const Window& w : {kWindows[0], kWindows[1]}) {
        SCOPED_TRACE(Describe(w));
        Boot::UIManager& ui = Open(w);
        for (const std::string& file : names) {
            SCOPED_TRACE(file);
            ui.Files() = {{file, "/mnt/stick/" + file}};
            ui.SetSelectedIndex(0);
            Boot::InteractiveUIState(&ui, ui.LogicalWidth(), ui.LogicalHeight()).Render();
            ExpectAllOnThePanel(ui);
            const std::string& text = ui.LastFrameTexts().back().text;
            // A cut through the middle of a multi-byte character would leave invalid UTF-8 and
            // fail here.
            ASSERT_TRUE(Boot::IsUtf8(text.data(), text.size()));
            const size_t dots = text.find("...");
            ASSERT_NE(dots, std::string::npos);
            // Whole characters of the name's two ends, at least one of each.
            const std::vector<char32_t> whole = codes(Boot::TextAsUtf8(file));
            const std::vector<char32_t> head = codes(text.substr(0, dots));
            const std::vector<char32_t> tail = codes(text.substr(dots + 3));
            ASSERT_GE(head.size(), 1u);
            ASSERT_GE(tail.size(), 1u);
            // Together the two ends have fewer characters than the name, so some characters were
            // taken out.
            EXPECT_LT(head.size() + tail.size(), whole.size());
            EXPECT_TRUE(std::equal(head.begin(), head.end(), whole.begin()));
            // The tail must match the name's end, compared backwards with reverse iterators.
            EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), whole.rbegin()));
        }
    }
}

struct LabelCase {
    int rotation;
    int displayType;
    double x, y;
};

TEST_F(UITextLayoutTest, TheInstallLabelStaysOnThePanelBesideItsIcon)
{
    // Left of the icon where there is room. Turned half round the icon stands at the left edge,
    // with the footer on its other side: the label stands centred above the icon.
    const LabelCase cases[] = {
        {0, 1, 675, 280},    {90, 1, 100, 765},  {180, 1, 7.5, 241}, {270, 1, 190, 25},
        {0, 10, 1155, 305},  {180, 10, 7.5, 216}, {180, 3, 155, 425},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "display type " << c.displayType << " turned " << c.rotation);
        const bool wide = c.displayType == 10;
        const bool turned = c.rotation % 180 != 0;
        // The logical width follows the case: 480 when turned by a quarter, otherwise 1280 for the
        // wide type and 800 for the rest.
        Boot::UIManager& ui = Open(Window{c.rotation, wide ? 1280 : 800, 480, c.displayType,
                                          turned ? 480 : (wide ? 1280 : 800)});
        ui.Files() = {{"first.ov1", "/mnt/stick/first.ov1"}};
        Boot::ConfirmUIState(&ui, ui.LogicalWidth(), ui.LogicalHeight()).Render();
        ExpectAllOnThePanel(ui);
        Boot::UIManager::DrawnText label = Find("Install");
        ASSERT_EQ(label.lines.size(), 1u);
        EXPECT_EQ(label.x, c.x);
        EXPECT_EQ(label.y, c.y);
        // Never over the icon itself.
        const Boot::UIManager::Point icon = ui.GetButtonPosition(3, false);
        const Boot::UIManager::DrawnLine& line = label.lines[0];
        // The label is clear of the icon when it is to the left, to the right, or entirely above
        // it: 7.5 is half its 15-high font, so its bottom must be at or above the icon's top.
        EXPECT_TRUE(line.right <= icon.x || line.left >= icon.x + 64 || line.y - 7.5 >= icon.y + 64);
    }
}

}  // namespace
}  // namespace UITests
