// The UI manager's buttons: the layout of every display type, where the buttons are drawn on a
// turned display, and which button a touch or a front key stands for.

#include "bootloader/ui/UIManager.h"

#include <mutex>

namespace Boot {

namespace {

using Layout = UIManager::Layout;

Layout Make(int32_t width, int32_t height, std::initializer_list<UIManager::Button> buttons)
{
    Layout layout;
    layout.width = width;
    layout.height = height;
    int i = 0;
    for (const UIManager::Button& button : buttons) {
        layout.buttons[i++] = button;
    }
    return layout;
}

using Buttons = std::initializer_list<UIManager::Button>;

std::map<int32_t, Layout> BuildLayoutTable()
{
    // The five buttons of each kind of layout, named as DisplayLayouts.def names them.
    const Buttons none = {{-1000, -1000, 0}, {-1000, -1000, 0}, {-1000, -1000, 0}, {-1000, -1000, 0},
                          {-1000, -1000, 0}};
    const Buttons side = {{0, 20, 32}, {740, 20, 8192}, {740, 255, 1024}, {740, 160, 2048}, {0, 255, 4}};
    const Buttons sideLow = {{0, 20, 64}, {740, 65, 4096}, {740, 280, 1024}, {740, 175, 2048}, {0, 280, 4}};
    const Buttons row = {{70, 20, 1}, {370, 20, 4}, {520, 20, 8}, {670, 20, 16}, {220, 20, 2}};
    const Buttons rowWide = {{30, 20, 1}, {375, 20, 8}, {587, 20, 32}, {710, 20, 64}, {252, 20, 4}};
    const Buttons wide = {{0, 20, 64}, {1220, 65, 4096}, {1220, 280, 1024}, {1220, 175, 2048}, {0, 280, 0}};
    const Buttons small = {{70, 20, 32}, {490, 20, 8192}, {520, 255, 1024}, {520, 160, 2048}, {70, 255, 4}};

    std::map<int32_t, Layout> table;
#define DISPLAY_LAYOUT(type, width, height, buttons, m2) table[type] = Make(width, height, buttons);
#include "bootloader/ui/DisplayLayouts.def"
#undef DISPLAY_LAYOUT
    return table;
}

// The order in which buttons are tried, and the number each reports (layout button 5 reports 6).
constexpr int kSearchOrder[5] = {0, 1, 3, 2, 4};
constexpr int kButtonNumber[5] = {1, 2, 3, 4, 6};

// The icon size a turned button position is reckoned with.
constexpr int kIconSize = 60;

// The layout the UI has selected last, for a person who looks at the panel from another thread.
std::mutex shownMutex;
bool layoutShown = false;
Layout shownLayout;

}  // namespace

const std::map<int32_t, UIManager::Layout>& UIManager::LayoutTable()
{
    static const std::map<int32_t, Layout> table = BuildLayoutTable();
    return table;
}

UIManager::Point UIManager::GetButtonPosition(int button, bool raw) const
{
    if (button < 1 || button > 5) {
        return Point{-1000, -1000};
    }
    const Button& b = currentLayout_.buttons[button - 1];
    Point position{b.x, b.y};
    return raw ? position : RotatePosition(position);
}

UIManager::Point UIManager::RotatePosition(Point raw) const
{
    const int w = logicalWidth_;
    const int h = logicalHeight_;
    switch (screenInfo_[0]) {
    case 90: return Point{w - raw.y - kIconSize, raw.x};
    case 180: return Point{w - raw.x - kIconSize, h - raw.y - kIconSize};
    case 270: return Point{raw.y, h - raw.x - kIconSize};
    default: return raw;
    }
}

int UIManager::ButtonAtPoint(int x, int y) const { return ButtonAtPoint(currentLayout_, x, y); }

int UIManager::ButtonForKey(uint16_t mask) const { return ButtonForKey(currentLayout_, mask); }

int UIManager::ButtonAtPoint(const Layout& layout, int x, int y)
{
    for (int index : kSearchOrder) {
        const Button& b = layout.buttons[index];
        if (x >= b.x - 10 && x <= b.x + 70 && y >= b.y - 10 && y <= b.y + 70) {
            return kButtonNumber[index];
        }
    }
    return 0;
}

int UIManager::ButtonForKey(const Layout& layout, uint16_t mask)
{
    for (int index : kSearchOrder) {
        if (layout.buttons[index].keyCode == mask) {
            return kButtonNumber[index];
        }
    }
    return 0;
}

bool UIManager::ReachButton(const Layout& layout, int button, ButtonReach& reach)
{
    if (button < 1 || button > 5) {
        return false;
    }
    const Button& b = layout.buttons[button - 1];
    const int number = kButtonNumber[button - 1];
    reach = ButtonReach();
    // A key code of 0 is no key: the driver reports 0 when every key is up.
    const uint16_t key = static_cast<uint16_t>(b.keyCode);
    if (b.keyCode > 0 && b.keyCode <= 0xFFFF && ButtonForKey(layout, key) == number) {
        reach.hasKey = true;
        reach.key = key;
    }
    const Point middle{b.x + kIconSize / 2, b.y + kIconSize / 2};
    if (ButtonAtPoint(layout, middle.x, middle.y) == number) {
        reach.hasTouch = true;
        reach.touch = middle;
    }
    return true;
}

bool UIManager::ReachShownButton(int button, ButtonReach& reach)
{
    std::lock_guard<std::mutex> lock(shownMutex);
    return layoutShown && ReachButton(shownLayout, button, reach);
}

void UIManager::PublishLayout(bool shown) const
{
    std::lock_guard<std::mutex> lock(shownMutex);
    layoutShown = shown;
    shownLayout = currentLayout_;
}

int UIManager::ButtonForEvent(const CoreSystem::InputEvent& event) const
{
    using CoreSystem::InputEvent;
    if (event.kind == InputEvent::kTouch && event.touchEventCode == InputEvent::kTouchRelease) {
        return ButtonAtPoint(event.x, event.y);
    }
    if (event.kind == InputEvent::kKey && event.keyEventCode == InputEvent::kKeyReleased) {
        return ButtonForKey(event.keyMask);
    }
    return 0;
}

int UIManager::PollButton()
{
    return ButtonForEvent(inputQueue_.Pop(1));
}

int UIManager::WaitForButton()
{
    for (;;) {
        int button = ButtonForEvent(inputQueue_.Pop(1));
        if (button != 0) {
            return button;
        }
    }
}

}  // namespace Boot
