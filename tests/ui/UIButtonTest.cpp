// The buttons: every layout's positions and key codes, every hit box, where the icons land on a
// turned display, and which input events count as a button (only releases do), read from the
// input FIFOs by the manager's reader threads.

#include "tests/ui/UITest.h"
#include "tests/support/Eventually.h"

#include "bootloader/ui/UIState.h"
#include "platform/Clock.h"
#include "platform/Screen.h"

#include <dirent.h>

#include <map>

namespace UITests {
namespace {

using Layout = Boot::UIManager::Layout;

class UIButtonTest : public UITest {};

struct ExpectedLayout {
    std::vector<int> types;
    int width, height;
    int buttons[5][3];  // x, y, key code
};

// The layouts of every display type, as the device's panels and front keys have them.
const ExpectedLayout kLayouts[] = {
    {{0}, 800, 480, {{-1000, -1000, 0}, {-1000, -1000, 0}, {-1000, -1000, 0}, {-1000, -1000, 0}, {-1000, -1000, 0}}},
    {{1, 13, 15}, 800, 480, {{0, 20, 32}, {740, 20, 8192}, {740, 255, 1024}, {740, 160, 2048}, {0, 255, 4}}},
    {{2}, 800, 480, {{0, 20, 64}, {740, 65, 4096}, {740, 280, 1024}, {740, 175, 2048}, {0, 280, 4}}},
    {{3, 16}, 800, 480, {{70, 20, 1}, {370, 20, 4}, {520, 20, 8}, {670, 20, 16}, {220, 20, 2}}},
    {{12}, 800, 480, {{30, 20, 1}, {375, 20, 8}, {587, 20, 32}, {710, 20, 64}, {252, 20, 4}}},
    {{10}, 1280, 480, {{0, 20, 64}, {1220, 65, 4096}, {1220, 280, 1024}, {1220, 175, 2048}, {0, 280, 0}}},
    {{11}, 1280, 768, {{0, 20, 64}, {1220, 65, 4096}, {1220, 280, 1024}, {1220, 175, 2048}, {0, 280, 0}}},
    {{17}, 1280, 800, {{0, 20, 64}, {1220, 65, 4096}, {1220, 280, 1024}, {1220, 175, 2048}, {0, 280, 0}}},
    {{14}, 640, 516, {{70, 20, 32}, {490, 20, 8192}, {520, 255, 1024}, {520, 160, 2048}, {70, 255, 4}}},
};

constexpr int kNumber[5] = {1, 2, 3, 4, 6};

TEST_F(UIButtonTest, EveryDisplayTypeSelectsItsLayout)
{
    Boot::UIManager& ui = UI();
    EXPECT_EQ(Boot::UIManager::LayoutTable().size(), 12u);
    for (const ExpectedLayout& expected : kLayouts) {
        for (int type : expected.types) {
            SCOPED_TRACE(type);
            ui.SelectLayout(type);
            EXPECT_EQ(ui.DisplayType(), type);
            EXPECT_EQ(ui.CurrentLayout().width, expected.width);
            EXPECT_EQ(ui.CurrentLayout().height, expected.height);
            for (int b = 0; b < 5; ++b) {
                Boot::UIManager::Point raw = ui.GetButtonPosition(b + 1, true);
                EXPECT_EQ(raw.x, expected.buttons[b][0]);
                EXPECT_EQ(raw.y, expected.buttons[b][1]);
                EXPECT_EQ(ui.CurrentLayout().buttons[b].keyCode, expected.buttons[b][2]);
            }
        }
    }
    // A type without a layout gets layout 0, out of reach, but is kept as the display type.
    ui.SelectLayout(99);
    EXPECT_EQ(ui.DisplayType(), 99);
    EXPECT_EQ(ui.GetButtonPosition(1, true).x, -1000);
    EXPECT_EQ(ui.ButtonAtPoint(0, 0), 0);
    EXPECT_EQ(ui.ButtonAtPoint(30, 50), 0);
}

TEST_F(UIButtonTest, EveryHitBoxReachesTenPixelsAroundItsIconAndNoFurther)
{
    Boot::UIManager& ui = UI();
    for (const ExpectedLayout& expected : kLayouts) {
        if (expected.types[0] == 0) {
            continue;
        }
        for (int type : expected.types) {
            ui.SelectLayout(type);
            for (int b = 0; b < 5; ++b) {
                SCOPED_TRACE(testing::Message() << "type " << type << " button " << b + 1);
                const int x = expected.buttons[b][0];
                const int y = expected.buttons[b][1];
                for (auto inside : {std::pair<int, int>{x - 10, y - 10}, {x + 70, y + 70}, {x - 10, y + 70},
                                    {x + 70, y - 10}, {x + 30, y + 30}}) {
                    EXPECT_EQ(ui.ButtonAtPoint(inside.first, inside.second), kNumber[b]);
                }
                for (auto outside : {std::pair<int, int>{x - 11, y}, {x + 71, y}, {x, y - 11}, {x, y + 71}}) {
                    EXPECT_NE(ui.ButtonAtPoint(outside.first, outside.second), kNumber[b]);
                }
                if (expected.buttons[b][2] != 0) {
                    EXPECT_EQ(ui.ButtonForKey(static_cast<uint16_t>(expected.buttons[b][2])), kNumber[b]);
                }
            }
        }
    }
    ui.SelectLayout(1);
    EXPECT_EQ(ui.ButtonAtPoint(745, 230), 4);
    EXPECT_EQ(ui.ButtonAtPoint(745, 231), 0);
    EXPECT_EQ(ui.ButtonAtPoint(745, 245), 3);
    // Two keys at once are no button.
    EXPECT_EQ(ui.ButtonForKey(32 | 8192), 0);
}

TEST_F(UIButtonTest, TurnedDisplaysKeepEveryIconOnTheScreen)
{
    for (const ExpectedLayout& expected : kLayouts) {
        const int type = expected.types[0];
        if (type == 0) {
            continue;
        }
        for (int rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rotation " << rotation);
            Platform::Display::SetPanelSize(expected.width, expected.height);
            WriteRotation(rotation);
            Boot::UIManager& ui = UI(type);
            const int w = ui.LogicalWidth();
            const int h = ui.LogicalHeight();
            for (int b = 1; b <= 5; ++b) {
                Boot::UIManager::Point drawn = ui.GetButtonPosition(b, false);
                EXPECT_GE(drawn.x, 0);
                EXPECT_GE(drawn.y, 0);
                EXPECT_LE(drawn.x, w - 60);
                EXPECT_LE(drawn.y, h - 60);
                // Touches still hit the button where the unturned panel has it.
                Boot::UIManager::Point raw = ui.GetButtonPosition(b, true);
                EXPECT_EQ(ui.ButtonAtPoint(raw.x + 30, raw.y + 30), kNumber[b - 1]);
            }
            DestroyUI();
        }
    }
}

TEST_F(UIButtonTest, TheCrossLandsWhereTheTurnedLayoutPutsIt)
{
    // On an 800 x 480 panel turned by 90 degrees, button 1 at (0, 20) is drawn at
    // (480 - 20 - 60, 0) = (400, 0).
    WriteRotation(90);
    Boot::UIManager& ui = UI(1);
    Boot::UIManager::Point cross = ui.GetButtonPosition(1, false);
    EXPECT_EQ(cross.x, 400);
    EXPECT_EQ(cross.y, 0);
    ui.ShowWaitScreen();
    EXPECT_EQ(Platform::Display::LastFrame().width, 480);
    EXPECT_EQ(Platform::Display::LastFrame().height, 800);
    EXPECT_TRUE(Near(PixelAt(430, 30), 0xE83E34FF, 24));
    EXPECT_EQ(PixelAt(30, 50), kBackground);
}

TEST_F(UIButtonTest, OnlyReleasesFromTheDriversCountAsButtons)
{
    Boot::UIManager& ui = UI(1);
    InputScript script;
    script.Press(745, 200).Move(746, 201);  // inside button 4's box, but not released
    script.Release(745, 230);                // 4
    script.Release(745, 231);                // between the boxes
    script.Tap(745, 245);                    // 3
    script.Key(8192);                        // pressed (nothing), released: 2
    script.Key(4);                           // button 5 reports 6
    script.Key(32 | 8192);                   // two keys together: no button
    script.Tap(30, 50);                      // 1
    script.Start();
    std::vector<int> buttons;
    const auto end = Platform::Clock::Monotonic() + std::chrono::seconds(12);
    while (Platform::Clock::Monotonic() < end) {
        int button = ui.PollButton();
        if (button != 0) {
            buttons.push_back(button);
        }
    }
    EXPECT_EQ(buttons, (std::vector<int>{4, 3, 2, 6, 1}));
}

TEST_F(UIButtonTest, WaitForButtonPassesOverEventsThatAreNoButton)
{
    Boot::UIManager& ui = UI(1);
    InputScript script;
    script.Press(30, 50).Release(400, 240).Key(32 | 4).Key(2048);
    script.Start();
    EXPECT_EQ(ui.WaitForButton(), 4);
}

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

TEST_F(UIButtonTest, DestroyingTheManagerEndsItsReaderThreads)
{
    const int before = ThreadCount();
    UI();
    EXPECT_EQ(ThreadCount(), before + 2);
    DestroyUI();
    // A joined thread may still be listed for a moment: the join returns once the thread is done,
    // a little before the kernel takes its entry away.
    EXPECT_TRUE(TestSupport::Eventually([&] { return ThreadCount() == before; }, std::chrono::seconds(1)))
        << ThreadCount() << " threads, " << before << " before";
}

TEST_F(UIButtonTest, HardwareFamilyKeepsOneToSeven)
{
    Boot::UIManager& ui = UI();
    EXPECT_EQ(ui.HardwareFamily(), 0);
    ui.SetHardwareFamily(2);
    EXPECT_EQ(ui.HardwareFamily(), 2);
    ui.SetHardwareFamily(-1);
    EXPECT_EQ(ui.HardwareFamily(), 2);
    ui.SetHardwareFamily(0);
    EXPECT_EQ(ui.HardwareFamily(), 2);
    ui.SetHardwareFamily(7);
    EXPECT_EQ(ui.HardwareFamily(), 7);
    ui.SetHardwareFamily(8);
    EXPECT_EQ(ui.HardwareFamily(), 0);
}

}  // namespace
}  // namespace UITests
