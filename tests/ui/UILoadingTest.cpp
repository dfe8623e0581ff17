// The loading screen: the install it runs and the status it keeps, the progress bar as posted,
// and the password keypad driven with touches: its wrapping, its 16-character limit, and a
// password shown only as one '*' per character.

#include "tests/ui/PackageMaker.h"
#include "tests/ui/UITest.h"

#include "bootloader/install/InstallerManager.h"
#include "bootloader/ui/LoadingUIState.h"
#include "platform/Screen.h"

#include <memory>

namespace UITests {
namespace {

class UILoadingTest : public UITest {
protected:
    // The UI manager with the install driver handed over, as the controller does.
    Boot::UIManager& WithInstaller()
    {
        Boot::UIManager& ui = UI(1);
        installer_ = std::make_unique<Boot::InstallerManager>(&ui);
        ui.SetInstallerManager(installer_.get());
        return ui;
    }

    void TearDown() override
    {
        installer_.reset();
        UITest::TearDown();
    }

private:
    std::unique_ptr<Boot::InstallerManager> installer_;
};

const uint32_t kBarRed = 0xFF0000FF;
const uint32_t kBarBlack = 0x000000FF;

TEST_F(UILoadingTest, TheProgressBarGrowsInsideItsFrame)
{
    Boot::UIManager& ui = UI(1);
    Boot::LoadingUIState loading(&ui, 800, 480);
    // The bar starts at x 255 and is percent x 3.33 long (333 for 100); the frame's black area
    // holds it.
    struct Step {
        int percent;
        int redUpTo;  // last red column, or 0 for none
    };
    for (Step step : {Step{0, 0}, Step{50, 420}, Step{100, 587}}) {
        SCOPED_TRACE(step.percent);
        loading.Progress(step.percent, "Installing Application");
        EXPECT_EQ(loading.Percent(), step.percent);
        if (step.redUpTo != 0) {
            EXPECT_EQ(PixelAt(256, 240), kBarRed);
            EXPECT_EQ(PixelAt(step.redUpTo, 240), kBarRed);
            EXPECT_EQ(PixelAt(step.redUpTo, 231), kBarRed);
            EXPECT_EQ(PixelAt(step.redUpTo, 248), kBarRed);
        } else {
            EXPECT_EQ(PixelAt(256, 240), kBarBlack);
        }
        if (step.percent < 100) {
            EXPECT_EQ(PixelAt(step.redUpTo == 0 ? 300 : step.redUpTo + 2, 240), kBarBlack);
        }
        // Below and above the bar: the frame's black area, then the frame.
        EXPECT_EQ(PixelAt(300, 228), kBarBlack);
        EXPECT_NE(PixelAt(300, 220), kBarRed);
    }
    EXPECT_EQ(Texts().back(), "Installing Application");
    EXPECT_EQ(Find("Installing Application").y, 320);
    // The download sign at the frame's left end.
    EXPECT_TRUE(Near(PixelAt(200, 250), 0x2880D6FF, 32));
}

TEST_F(UILoadingTest, ProgressWithoutAScreenDrawsNothing)
{
    Boot::UIManager& ui = UI(1);
    ui.Progress(10, "nothing shown");
    EXPECT_EQ(ui.GetInput(), "");
    EXPECT_EQ(Platform::Display::PostCount(), 0);
}

TEST_F(UILoadingTest, TheInstallOfTheSelectedEntryLeavesItsStatus)
{
    WriteSimplePackage("/mnt/stick/good.ov1");
    TestSupport::StdoutCapture quiet;
    Boot::UIManager& ui = WithInstaller();
    EXPECT_EQ(ui.RunInstall({{"good.ov1", "/mnt/stick/good.ov1"}}), 0);
    EXPECT_EQ(ui.StatusCode(), 1);
    // Each report draws the screen twice: once by the screen, once more by the manager.
    EXPECT_EQ(Texts().back(), "Begin PostInstall");

    EXPECT_EQ(ui.RunInstall({{"missing.ov1", "/mnt/stick/missing.ov1"}}), 0);
    EXPECT_EQ(ui.StatusCode(), 301);
}

TEST_F(UILoadingTest, WithNothingToInstallTheStatusIsAFailure)
{
    Boot::UIManager& ui = UI(1);
    EXPECT_EQ(ui.RunInstall({{"good.ov1", "/mnt/stick/good.ov1"}}), 0);  // no install driver
    EXPECT_EQ(ui.StatusCode(), 0);

    Boot::UIManager& withDriver = WithInstaller();
    withDriver.SetStatusCode(1);
    EXPECT_EQ(withDriver.RunInstall({}), 0);  // no entry at the selected index
    EXPECT_EQ(withDriver.StatusCode(), 0);
}

TEST_F(UILoadingTest, TheWrongPasswordIsRejected)
{
    WriteSimplePackage("/mnt/stick/locked.ov1", "2468");
    TestSupport::StdoutCapture quiet;
    Boot::UIManager& ui = WithInstaller();
    InputScript script;
    script.Buttons({2, 3, 2}).Start();  // '1', up to Enter, enter
    ui.RunInstall({{"locked.ov1", "/mnt/stick/locked.ov1"}});
    EXPECT_EQ(ui.StatusCode(), 309);
}

struct KeypadCase {
    const char* name;
    std::vector<int> buttons;
    std::string entered;
    int selectedKey;
    const char* line;  // the last frame's password line
    double height;
};

const KeypadCase kKeypadCases[] = {
    // Up from '1' wraps to Enter, down from Enter wraps to '1'.
    {"Wrapping", {3, 4, 4, 2, 3, 3, 2}, "2", 10, "Enter password: *_", 36},
    // 1 removes the last character; 6 does nothing.
    {"RemovingAndIgnoring", {2, 2, 1, 6, 4, 2, 3, 3, 2}, "12", 10, "Enter password: **_", 36},
    // 1 with nothing entered leaves with nothing.
    {"LeavingEmpty", {6, 1}, "", 0, "Enter password: _", 36},
    {"FiveCharacters", {2, 2, 2, 2, 2, 3, 2}, "11111", 10, "Enter password: *****_", 36},
    {"SixCharacters", {2, 2, 2, 2, 2, 2, 3, 2}, "111111", 10, "Enter password: ******_", 24},
    // At 16 characters further digits are ignored and the prompt loses its "_".
    {"SixteenAtMost",
     {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2},
     "1111111111111111",
     10,
     "Enter password: ****************",
     24},
};

void PrintTo(const KeypadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UIKeypadTest : public UILoadingTest, public ::testing::WithParamInterface<KeypadCase> {};

TEST_P(UIKeypadTest, EntersTheDigitsAndShowsThemMasked)
{
    const KeypadCase& c = GetParam();
    Boot::UIManager& ui = UI(1);
    Boot::LoadingUIState loading(&ui, 800, 480);
    InputScript script;
    for (int button : c.buttons) {
        script.Button(button == 6 ? 5 : button);
    }
    script.Start();
    EXPECT_EQ(loading.GetInput(), c.entered);
    EXPECT_EQ(loading.SelectedKey(), c.selectedKey);
    EXPECT_FALSE(loading.PasswordMode());
    // The frame drawn on leaving is still the keypad, with the line as it ended.
    Boot::UIManager::DrawnText line = Find(c.line);
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.height, c.height);
    EXPECT_NEAR(line.y, 384, 1e-9);
    // The window named the keypad with its selection and the count entered.
    EXPECT_EQ(Platform::Display::LastFrame().windowId,
              "password " + std::to_string(c.selectedKey) + " " + std::to_string(c.entered.size()));
    // No frame's prompt ever shows a digit.
    const std::string prompt = "Enter password: ";
    for (const std::string& text : Texts()) {
        if (text.compare(0, prompt.size(), prompt) == 0) {
            EXPECT_EQ(text.find_first_not_of("*_", prompt.size()), std::string::npos) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keypad, UIKeypadTest, ::testing::ValuesIn(kKeypadCases),
                         [](const ::testing::TestParamInfo<KeypadCase>& info) { return info.param.name; });

TEST_F(UILoadingTest, TheKeypadGoesOnFromWhereItWasLeft)
{
    Boot::UIManager& ui = UI(1);
    Boot::LoadingUIState loading(&ui, 800, 480);
    InputScript first;
    first.Buttons({4, 2, 3, 3, 2}).Start();  // '2', up to Enter, enter
    EXPECT_EQ(loading.GetInput(), "2");
    InputScript second;
    second.Buttons({2}).Start();  // still on Enter
    EXPECT_EQ(loading.GetInput(), "2");
}

TEST_F(UILoadingTest, TheKeypadFramesTheSelectedKey)
{
    Boot::UIManager& ui = UI(1);
    Boot::LoadingUIState loading(&ui, 800, 480);
    // Keys from the middle of the screen (400, 240): '1' at (323, 294), Enter at (369, 149) and
    // 111 wide; the keypad picture at (316, 139).
    EXPECT_EQ(loading.KeypadX(), 316);
    EXPECT_EQ(loading.KeypadY(), 139);
    const Boot::LoadingUIState::Key& one = loading.KeyAt(0);
    const Boot::LoadingUIState::Key& enter = loading.KeyAt(10);
    EXPECT_EQ((std::vector<int>{one.code, one.x, one.y, one.width, one.height}), (std::vector<int>{'1', 323, 294, 43, 43}));
    EXPECT_EQ((std::vector<int>{enter.code, enter.x, enter.y, enter.width, enter.height}),
              (std::vector<int>{1, 369, 149, 111, 43}));
    EXPECT_EQ(loading.KeyAt(9).code, '0');
    EXPECT_EQ(loading.KeyAt(8).x, 436);

    InputScript script;
    script.Buttons({1}).Start();
    loading.GetInput();
    // The red frame along the left edge of '1', the key's face inside it.
    EXPECT_TRUE(Near(PixelAt(323, 315), 0xC80000FF, 40));
    EXPECT_FALSE(Near(PixelAt(340, 300), 0xC80000FF, 60));
    // The keypad's green Enter key, and the icons of the keypad's buttons.
    EXPECT_TRUE(Near(PixelAt(450, 160), 0x2A8C3CFF, 60));
    EXPECT_TRUE(Near(PixelAt(745, 275), 0xEC8311FF, 48));
}

}  // namespace
}  // namespace UITests
