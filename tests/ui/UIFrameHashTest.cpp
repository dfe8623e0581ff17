// Every frame the screens post, held to the hash of its pixels: every screen in its states (the
// file list, the confirmation, the keypad, the loading screen at several percentages, the result,
// the waiting screen, the format and the factory reset) on every display type with a layout and
// at every rotation. The table is tests/ui/frame-hashes.txt; a change of the drawing that changes
// no pixel keeps every hash. UPDATE_FRAME_HASHES=FILE writes the hashes measured into FILE
// instead of comparing them (one line per frame, as the table has them).

#include "tests/ui/UITest.h"

#include "CoreSystem/CRC32.h"
#include "bootloader/ui/ConfirmUIState.h"
#include "bootloader/ui/FactoryResetUIState.h"
#include "bootloader/ui/FormatUIState.h"
#include "bootloader/ui/InteractiveUIState.h"
#include "bootloader/ui/LoadingUIState.h"
#include "bootloader/ui/ResultUIState.h"
#include "bootloader/ui/WaitUIState.h"
#include "platform/Screen.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef FRAME_HASHES_FILE
#error "FRAME_HASHES_FILE names the table of frame hashes"
#endif

namespace UITests {
namespace {

const int kDisplayTypes[] = {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17};
const int kRotations[] = {0, 90, 180, 270};

// The frame's size and the CRC-32 of its pixels, as text.
std::string FrameHash(const Platform::DisplayFrame& frame)
{
    CoreSystem::CRC32 crc;
    char text[48];
    std::snprintf(text, sizeof text, "%dx%d:%08x", frame.width, frame.height,
                  crc.Compute(crc.StartValue(), frame.rgba.data(), frame.rgba.size()));
    return text;
}

// "<display type> <rotation> <state> <frame of the state>" to the hash.
using HashTable = std::map<std::string, std::string>;

HashTable ReadTable(const std::string& path)
{
    HashTable table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t split = line.rfind(' ');
        if (split != std::string::npos) {
            table[line.substr(0, split)] = line.substr(split + 1);
        }
    }
    return table;
}

class UIFrameHashTest : public UITest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        Platform::Display::SetPostObserver(nullptr);
        UITest::TearDown();
    }

    // Every frame posted from here on is kept under the current state's name.
    void Observe()
    {
        Platform::Display::SetPostObserver([this](const Platform::DisplayFrame& frame) {
            std::ostringstream key;
            key << displayType_ << ' ' << rotation_ << ' ' << state_ << ' ' << frameOfState_++;
            measured_.emplace_back(key.str(), FrameHash(frame));
        });
    }
    void State(const std::string& name)
    {
        state_ = name;
        frameOfState_ = 0;
    }

    // Presses of layout buttons 1 to 4 as the layout offers them: its front key, or a touch.
    void PressButtons(const Boot::UIManager::Layout& layout, std::initializer_list<int> buttons)
    {
        InputScript script;
        for (int button : buttons) {
            Boot::UIManager::ButtonReach reach;
            ASSERT_TRUE(Boot::UIManager::ReachButton(layout, button, reach));
            if (reach.hasKey) {
                script.Key(reach.key);
            } else {
                ASSERT_TRUE(reach.hasTouch);
                script.Tap(reach.touch.x, reach.touch.y);
            }
        }
        script.Start();
    }

    // Every screen and state on the display type at one rotation.
    void DrawEveryScreen(int displayType, int rotation)
    {
        displayType_ = displayType;
        rotation_ = rotation;
        const Boot::UIManager::Layout& layout = Boot::UIManager::LayoutTable().at(displayType);
        Platform::Display::SetPanelSize(layout.width, layout.height);
        WriteRotation(rotation);
        Boot::UIManager& ui = UI(displayType);
        const int w = ui.LogicalWidth();
        const int h = ui.LogicalHeight();
        const bool hasButtons = layout.buttons[0].keyCode != 0;

        State("wait");
        Boot::WaitUIState(&ui, w, h).Render();

        ui.Files() = {{"first.ov1", "/mnt/stick/first.ov1"},
                      {"second.ov1", "/mnt/stick/second.ov1"},
                      {"third.ov1", "/mnt/stick/third.ov1"}};
        ui.SetSelectedIndex(0);
        State("list");
        {
            Boot::InteractiveUIState list(&ui, w, h);
            list.Render();
            list.OnEvent(4);
            list.Render();
            list.OnEvent(4);
            list.Render();
        }
        State("confirm");
        Boot::ConfirmUIState(&ui, w, h).Render();

        {
            Boot::LoadingUIState loading(&ui, w, h);
            // As the UI manager passes a report on: the screen draws it, and the manager once more.
            auto report = [&loading](int percent, const char* text) {
                loading.Progress(percent, text);
                loading.Render();
            };
            State("loading");
            loading.Render();
            for (int percent : {0, 1, 2, 37, 50, 51, 99, 100}) {
                report(percent, "Updating OS...");
            }
            report(100, "Begin App Update");
            report(100, "");
            if (hasButtons) {
                // Leaving at once with nothing entered, then two digits and Enter.
                State("keypad-empty");
                PressButtons(layout, {1});
                EXPECT_EQ(loading.GetInput(), "");
                State("keypad-two");
                PressButtons(layout, {2, 4, 2, 3, 3, 2});
                EXPECT_EQ(loading.GetInput(), "12");
            }
            State("loading-after");
            report(3, "Updating App...");
            report(4, "Updating App...");
        }

        for (int status : {1, 309, 501}) {
            State("result-" + std::to_string(status));
            ui.SetStatusCode(status);
            ui.ShowResultScreen();
        }

        {
            Boot::FactoryResetUIState reset(&ui, w, h);
            State("reset-question");
            reset.Render();
            State("reset-started");
            reset.OnEvent(2);
            reset.Render();
            WriteFile("/fs/etfs/os/bin/tool", "a tool");
            WriteFile("/fs/etfs/os/PackageManifest.pbuff", Manifest({{"bin/tool", Md5("a tool")}}));
            State("reset-run");
            reset.ResetAreas();
        }

        State("format");
        {
            TestSupport::StdoutCapture quiet;
            ui.RunFormatScreen();
        }
        DestroyUI();
    }

    int displayType_ = 0;
    int rotation_ = 0;
    std::string state_;
    int frameOfState_ = 0;
    std::vector<std::pair<std::string, std::string>> measured_;
};

TEST_P(UIFrameHashTest, EveryPostedFrameKeepsItsPixels)
{
    const int displayType = GetParam();
    Observe();
    for (int rotation : kRotations) {
        SCOPED_TRACE(testing::Message() << "display type " << displayType << ", rotation " << rotation);
        DrawEveryScreen(displayType, rotation);
        if (HasFatalFailure()) {
            return;
        }
    }
    ASSERT_FALSE(measured_.empty());

    const char* update = std::getenv("UPDATE_FRAME_HASHES");
    if (update && *update) {
        std::ofstream out(update, std::ios::app);
        for (const auto& entry : measured_) {
            out << entry.first << ' ' << entry.second << '\n';
        }
        return;
    }

    const HashTable table = ReadTable(FRAME_HASHES_FILE);
    size_t expected = 0;
    const std::string prefix = std::to_string(displayType) + " ";
    for (const auto& entry : table) {
        expected += entry.first.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    EXPECT_EQ(measured_.size(), expected) << "frames posted on display type " << displayType;
    int mismatches = 0;
    for (const auto& entry : measured_) {
        auto found = table.find(entry.first);
        if (found == table.end()) {
            ADD_FAILURE() << "no hash for frame " << entry.first;
        } else if (found->second != entry.second && ++mismatches <= 20) {
            ADD_FAILURE() << "frame " << entry.first << ": " << entry.second << ", recorded " << found->second;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(DisplayTypes, UIFrameHashTest, ::testing::ValuesIn(kDisplayTypes),
                         [](const ::testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

}  // namespace
}  // namespace UITests
