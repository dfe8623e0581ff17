// The screens other than the loading screen: what each draws (texts, where, and its pictures),
// where each button leads, the result screen's texts and countdown, the name each gives the
// window, and the screen loop freeing the screens it replaces.

#include "tests/ui/UITest.h"

#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/FactoryResetUIState.h"
#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/ResultUIState.h"
#include "bootloader/ui/WaitUIState.h"
#include "platform/Clock.h"
#include "platform/Screen.h"
#include "platform/simulation/PowerCircuit.h"
#include "tests/support/DeviceIdentity.h"

#include <memory>

namespace UITests {
namespace {

// Adds a fixed three-entry file list and a check of where a text was drawn to the shared UI
// fixture.
class UIScreensTest : public UITest {
protected:
    // The file list of three packages.
    Boot::UIManager& WithFiles(int selected = 0)
    {
        // UI(1) gives back the same manager on every call within a test, so each call replaces the
        // list and the selection on that one manager instead of making a new one.
        Boot::UIManager& ui = UI(1);
        ui.Files() = {{"first.ov1", "/mnt/stick/first.ov1"},
                      {"second.ov1", "/mnt/stick/second.ov1"},
                      {"third.ov1", "/mnt/stick/third.ov1"}};
        ui.SetSelectedIndex(selected);
        return ui;
    }

    // x and height must match exactly, but y is allowed 1e-3 because expected values such as 480 *
    // 0.666f are float products. When the text was not drawn, Find returns an empty DrawnText and
    // the first check reports the missing text.
    void ExpectText(const std::string& text, double x, double y, double height)
    {
        Boot::UIManager::DrawnText drawn = Find(text);
        EXPECT_EQ(drawn.text, text);
        EXPECT_DOUBLE_EQ(drawn.x, x) << text;
        EXPECT_NEAR(drawn.y, y, 1e-3) << text;
        EXPECT_EQ(drawn.height, height) << text;
    }
};

// Written as 0xRRGGBBAA, the form PixelAt returns.
const uint32_t kRed = 0xE83E34FF;    // the cross
const uint32_t kWhite = 0xF6F6F6FF;  // the arrows and play signs

TEST_F(UIScreensTest, EveryScreenDrawsTheFooterOverTheBackground)
{
    // The footer shows the part and serial numbers set here and the bootstrap version taken from
    // the environment.
    TestSupport::SetDeviceIdentity(4000000000u, 0);
    TestSupport::ScopedEnvironment bootstrap("BOOTSTRAP_VERSION", "2.1.7");
    Boot::UIManager& ui = UI(1);
    Boot::WaitUIState(&ui, 800, 480).Render();
    const std::vector<std::string> footer = {"Bootloader Version: 4.747.0", "Bootstrap Version: 2.1.7",
                                             "Part Number: 4000000000", "Serial Number: 0"};
    std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 4u);
    // The footer comes first in draw order, so its four lines are the frame's first four texts.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), footer);
    // The first footer line at y 175 and the last at 115 put 60 between the top and bottom lines,
    // all starting at x 95.
    ExpectText("Bootloader Version: 4.747.0", 95, 175, 15);
    ExpectText("Serial Number: 0", 95, 115, 15);
    EXPECT_EQ(PixelAt(700, 400), kBackground);
    EXPECT_EQ(PixelAt(799, 479), kBackground);

    // With the variable set to empty, the label is still drawn and simply ends after its colon.
    TestSupport::ScopedEnvironment empty("BOOTSTRAP_VERSION", "");
    Boot::WaitUIState(&ui, 800, 480).Render();
    EXPECT_TRUE(Drew("Bootstrap Version: "));
}

TEST_F(UIScreensTest, TheWaitingScreenShowsTheStickAndSwitchesOffWithTheCross)
{
    Boot::UIManager& ui = UI(1);
    EXPECT_EQ(ui.ShowWaitScreen(), 1);
    // Centred on x 400 of the 800-wide window, at 0.666 of the 480 height.
    ExpectText("Waiting for Connection or USB", 400, 480 * 0.666f, 24);
    // This test sets no identity, so the footer shows the serial number the device starts with.
    EXPECT_TRUE(Drew("Serial Number: 123456"));
    // The green arrow in the middle of the stick picture, and the cross at button 1.
    EXPECT_TRUE(Near(PixelAt(395, 240), 0x46C85AFF, 24));
    EXPECT_TRUE(Near(PixelAt(30, 50), kRed, 24));

    // Buttons 3 and 1 both return nullptr, so the return value does not tell them apart; only the
    // power circuit shows that button 1 switched the device off.
    std::unique_ptr<Boot::WaitUIState> screen(new Boot::WaitUIState(&ui, 800, 480));
    EXPECT_EQ(screen->OnEvent(3), nullptr);
    EXPECT_FALSE(Platform::PowerCircuit::IsOff());
    EXPECT_EQ(screen->OnEvent(1), nullptr);
    EXPECT_TRUE(Platform::PowerCircuit::IsOff());
}

TEST_F(UIScreensTest, TheWaitingScreenShowsANoticeUnderItsText)
{
    Boot::UIManager& ui = UI(1);
    Boot::WaitUIState(&ui, 800, 480).Render();
    EXPECT_FALSE(Drew("Flash Full or Failing: No space left on device"));
    // The notice is kept on the manager and shown by any waiting screen rendered after it is set,
    // so a fresh screen is drawn here.
    ui.SetNotice("Flash Full or Failing: No space left on device");
    Boot::WaitUIState(&ui, 800, 480).Render();
    ExpectText("Waiting for Connection or USB", 400, 480 * 0.666f, 24);
    // The notice sits at 0.80 of the height in a smaller font, while the waiting text keeps the
    // place it has without a notice.
    ExpectText("Flash Full or Failing: No space left on device", 400, 480 * 0.80f, 18);
}

TEST_F(UIScreensTest, TheFileListShowsTheSelectedEntryAndItsButtons)
{
    // Only the selected entry's name is drawn, so selecting index 1 puts "second.ov1" on the
    // screen.
    Boot::UIManager& ui = WithFiles(1);
    Boot::InteractiveUIState(&ui, 800, 480).Render();
    ExpectText("Select File to Load", 400, 320, 36);
    ExpectText("second.ov1", 410, 270, 20);
    EXPECT_TRUE(Near(PixelAt(30, 50), kRed, 24));    // cross at button 1
    EXPECT_TRUE(Near(PixelAt(770, 50), kWhite, 24));  // play at button 2
    EXPECT_TRUE(Near(PixelAt(748, 28), 0x2A8C3CFF, 48));
    EXPECT_TRUE(Near(PixelAt(770, 285), kWhite, 24));  // up arrow at button 3
    EXPECT_TRUE(Near(PixelAt(770, 190), kWhite, 24));  // down arrow at button 4
}

// A single button press made on a list that starts with the given selection.
struct ListStep {
    int start;
    int button;
    int index;       // selected index after the button
    const char* to;  // "stay", "leave" or "confirm"
};

TEST_F(UIScreensTest, TheFileListMovesWithinTheListAndLeavesOrConfirms)
{
    // Button 4 moves down one entry and stops at the last (2 stays 2), button 3 moves up, button 6
    // does nothing, and buttons 2 and 1 keep the selection while confirming or leaving.
    const ListStep steps[] = {
        {0, 3, 0, "stay"}, {0, 4, 1, "stay"}, {1, 4, 2, "stay"}, {2, 4, 2, "stay"},
        {2, 3, 1, "stay"}, {1, 6, 1, "stay"}, {1, 2, 1, "confirm"}, {1, 1, 1, "leave"},
    };
    for (const ListStep& step : steps) {
        SCOPED_TRACE(testing::Message() << "from " << step.start << " button " << step.button);
        Boot::UIManager& ui = WithFiles(step.start);
        // Each step gets a fresh list screen on the shared manager, with the selection reset by
        // WithFiles.
        std::unique_ptr<Boot::InteractiveUIState> list(new Boot::InteractiveUIState(&ui, 800, 480));
        Boot::UIState* next = list->OnEvent(step.button);
        EXPECT_EQ(ui.SelectedIndex(), step.index);
        if (std::string(step.to) == "stay") {
            // Staying returns the very same object, so ownership stays with the unique_ptr.
            EXPECT_EQ(next, list.get());
        } else if (std::string(step.to) == "leave") {
            EXPECT_EQ(next, nullptr);
        } else {
            // Confirming returns a new screen that the caller owns; wrapping it here frees it at
            // the end of the step.
            std::unique_ptr<Boot::UIState> owned(next);
            EXPECT_NE(dynamic_cast<Boot::ConfirmUIState*>(next), nullptr);
        }
    }
}

TEST_F(UIScreensTest, LeavingTheListInstallsNothing)
{
    Boot::UIManager& ui = WithFiles();
    InputScript script;
    // Button 4 moves the selection, then button 1 leaves; the loop ends with no current screen and
    // status 1, which the result screen reports as "Success".
    script.Buttons({4, 1}).Start();
    ui.RunFileSelection(ui.Files());
    EXPECT_EQ(ui.GetCurrentState(), nullptr);
    EXPECT_EQ(ui.StatusCode(), 1);
    ui.ShowResultScreen();
    EXPECT_TRUE(Drew("Success"));
}

TEST_F(UIScreensTest, TheConfirmScreenLabelsItsInstallButton)
{
    Boot::UIManager& ui = WithFiles(2);
    Boot::ConfirmUIState(&ui, 800, 480).Render();
    // The label stands to the left of the play icon at button 3, in a 15-high font.
    ExpectText("Install", 675, 280, 15);
    ExpectText("Confirm Load", 400, 320, 36);
    ExpectText("third.ov1", 400, 240, 24);
    // The orange play sign stands at button 3; button 2 shows nothing of its own.
    EXPECT_TRUE(Near(PixelAt(745, 275), 0xEC8311FF, 48));
    EXPECT_EQ(PixelAt(770, 50), kBackground);

    std::unique_ptr<Boot::ConfirmUIState> confirm(new Boot::ConfirmUIState(&ui, 800, 480));
    // Buttons 2 and 3 each return a new loading screen, which the unique_ptr frees; button 1
    // returns a new file list, and buttons 4 and 6 keep the confirm screen.
    for (int button : {2, 3}) {
        std::unique_ptr<Boot::UIState> next(confirm->OnEvent(button));
        EXPECT_NE(dynamic_cast<Boot::LoadingUIState*>(next.get()), nullptr) << button;
    }
    std::unique_ptr<Boot::UIState> back(confirm->OnEvent(1));
    EXPECT_NE(dynamic_cast<Boot::InteractiveUIState*>(back.get()), nullptr);
    EXPECT_EQ(confirm->OnEvent(4), confirm.get());
    EXPECT_EQ(confirm->OnEvent(6), confirm.get());
}

TEST_F(UIScreensTest, EveryStatusCodeHasItsText)
{
    // Codes without an entry, such as 2, 305 and -1, get the fallback text; code 0 reads "Error".
    const std::pair<int, const char*> texts[] = {
        {0, "Error"},
        {1, "Success"},
        {301, "Invalid File"},
        {302, "Unsecured File On Secured Unit"},
        {303, "Part Number Match Failed"},
        {304, "Corrupted TAR File"},
        {307, "Invalid Component Type"},
        {309, "Password Incorrect"},
        {402, "Hardware Family Mismatch"},
        {403, "Missing Part Number"},
        {404, "Missing Serial Number"},
        {405, "Cannot do Config only Backgrade"},
        {406, "Cannot Downgrade eMMC Driver"},
        {501, "Factory Reset Error. Full Install Needed."},
        {2, "Unknown Status Code"},
        {305, "Unknown Status Code"},
        {-1, "Unknown Status Code"},
    };
    for (const auto& entry : texts) {
        EXPECT_EQ(Boot::ResultUIState::StatusText(entry.first), entry.second) << entry.first;
    }
}

TEST_F(UIScreensTest, TheResultCountsDownFiveSecondsOfDeviceTime)
{
    Boot::UIManager& ui = UI(1);
    std::vector<std::string> countdown;
    for (int step = 0; step < 5; ++step) {
        // The samples run half a second after each whole second of device time, so each one reads
        // the frame of that second; index 4 is the first text after the four footer lines.
        Platform::Clock::After(std::chrono::milliseconds(500 + 1000 * step),
                               [&] { countdown.push_back(ui.LastFrameTexts().at(4).text); });
    }
    const auto start = Platform::Clock::Monotonic();
    const int posts = Platform::Display::PostCount();
    // The screen takes exactly five seconds of device time and posts six frames, while the five
    // samples see the countdown run from 5 to 1.
    EXPECT_EQ(ui.ShowResultScreen(), 0);
    EXPECT_EQ(Platform::Clock::Monotonic() - start, std::chrono::seconds(5));
    EXPECT_EQ(Platform::Display::PostCount() - posts, 6);
    EXPECT_EQ(countdown, (std::vector<std::string>{"Rebooting in 5 Seconds...", "Rebooting in 4 Seconds...",
                                                   "Rebooting in 3 Seconds...", "Rebooting in 2 Seconds...",
                                                   "Rebooting in 1 Seconds..."}));
    // Success: the tick, no number; the countdown above the status text.
    ExpectText("Rebooting in 1 Seconds...", 400, 370, 36);
    ExpectText("Success", 400, 320, 36);
    // Four footer lines, the countdown and the status: a success shows no number.
    EXPECT_EQ(Texts().size(), 6u);
    EXPECT_TRUE(Near(PixelAt(404, 272), 0x50BE60FF, 40));
}

TEST_F(UIScreensTest, AFailedResultShowsTheErrorPictureWithItsNumber)
{
    // 309 has its own text and 12345 has none; the number is drawn in both cases, next to the
    // fallback text for 12345.
    for (int status : {309, 12345}) {
        SCOPED_TRACE(status);
        Boot::UIManager& ui = UI(1);
        ui.SetStatusCode(status);
        ui.ShowResultScreen();
        ExpectText(std::to_string(status), 425, 263, 28);
        EXPECT_TRUE(Drew(Boot::ResultUIState::StatusText(status)));
        // The folder of the error picture, and its red bubble behind the number.
        EXPECT_TRUE(Near(PixelAt(358, 219), 0xF29A26FF, 40));
        EXPECT_TRUE(Near(PixelAt(396, 264), 0xDC3A30FF, 40));
        // Freeing the manager makes the next round start from a fresh one with only its own status
        // code set.
        DestroyUI();
    }
}

TEST_F(UIScreensTest, TheFactoryResetQuestionLeavesWithTheCross)
{
    Boot::UIManager& ui = UI(1);
    InputScript script;
    // A single tap on button 1 leaves the question: the run returns 0 with status 1 and no current
    // screen.
    script.Button(1).Start();
    EXPECT_EQ(ui.RunFactoryResetScreen(), 0);
    EXPECT_EQ(ui.StatusCode(), 1);
    EXPECT_EQ(ui.GetCurrentState(), nullptr);

    Boot::FactoryResetUIState question(&ui, 800, 480);
    question.Render();
    ExpectText("Begin Factory Reset?", 400, 320, 36);
    EXPECT_TRUE(Near(PixelAt(30, 50), kRed, 24));
    EXPECT_TRUE(Near(PixelAt(770, 50), kWhite, 24));
}

TEST_F(UIScreensTest, TheFactoryResetRunsOnceAndReportsItsOutcome)
{
    Boot::UIManager& ui = UI(1);
    InputScript script;
    // The first button 2 starts the reset and the second leaves the screen once it is done.
    script.Buttons({2, 2}).Start();
    EXPECT_EQ(ui.RunFactoryResetScreen(), 1);
    // With no manifests on the device the reset cannot prove the areas, so it reports the
    // failure that asks for a full install, never a success.
    EXPECT_EQ(ui.StatusCode(), 501);

    // A screen run on its own: the first button 2 starts the reset and keeps the screen, and the
    // next button 2 ends it, so the reset runs only once.
    std::unique_ptr<Boot::FactoryResetUIState> screen(new Boot::FactoryResetUIState(&ui, 800, 480));
    EXPECT_EQ(screen->Run(), 1);
    EXPECT_EQ(screen->OnEvent(2), screen.get());
    EXPECT_TRUE(screen->Started());
    EXPECT_EQ(screen->OnEvent(2), nullptr);
}

// A screen that counts how many of its kind are alive: button 1 leaves, 4 stays, any other
// button changes to a new one.
class CountedScreen : public Boot::UIState {
public:
    // The counter must outlive every screen, since each destructor decrements it.
    CountedScreen(Boot::UIManager* manager, int* alive) : UIState(manager, 800, 480), alive_(alive) { ++*alive_; }
    ~CountedScreen() override { --*alive_; }
    UIState* OnEvent(int button) override
    {
        if (button == 1) {
            return nullptr;
        }
        // Button 4 returns this same screen, which the loop must keep; any other button returns a
        // new one, and the loop must free the old.
        return button == 4 ? static_cast<UIState*>(this) : new CountedScreen(manager_, alive_);
    }
    void Draw() override {}

private:
    int* alive_;
};

TEST_F(UIScreensTest, EachScreenNamesTheWindowWhileItIsShown)
{
    Boot::UIManager& ui = WithFiles();
    // Status 309 is what gives the result screen its "result 309" window name.
    ui.SetStatusCode(309);
    struct Case {
        std::unique_ptr<Boot::UIState> screen;
        const char* name;
    };
    Case cases[] = {{std::make_unique<Boot::WaitUIState>(&ui, 800, 480), "waiting"},
                    {std::make_unique<Boot::InteractiveUIState>(&ui, 800, 480), "files"},
                    {std::make_unique<Boot::ConfirmUIState>(&ui, 800, 480), "confirm"},
                    {std::make_unique<Boot::LoadingUIState>(&ui, 800, 480), "installing"},
                    {std::make_unique<Boot::ResultUIState>(&ui, 800, 480), "result 309"},
                    {std::make_unique<Boot::FactoryResetUIState>(&ui, 800, 480), "factory-reset"},
                    {std::make_unique<Boot::WaitUIState>(&ui, 800, 480), "waiting"}};
    for (Case& c : cases) {
        c.screen->Render();
        EXPECT_EQ(Platform::Display::LastFrame().windowId, c.name);
    }
}

TEST_F(UIScreensTest, TheScreenLoopFreesEveryScreenItReplaces)
{
    Boot::UIManager& ui = UI(1);
    int alive = 0;
    InputScript script;
    // 2 replaces the first screen, 4 keeps it, 2 and 3 replace it again, and 1 ends the loop; the
    // count back at 0 shows that every replaced screen and the last one were freed.
    script.Buttons({2, 4, 2, 3, 1}).Start();
    // The loop takes ownership of the raw pointer passed to it.
    EXPECT_EQ(ui.RunScreenLoop(new CountedScreen(&ui, &alive)), 0);
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace UITests
