/*
 * Converts positions between the frame the page shows (top row first, turned by the rotation) and
 * the touch driver's panel frame (y up from the bottom edge, never turned), and lays out the front
 * keys on the shown frame. The constructor fixes the rotation and the shown size once. TouchAt
 * flips y and then undoes the turn, while ShownAt turns and then flips y, so each is the other's
 * inverse. FrontKeysJson places each icon by mapping its corners through ShownAt.
 */
#include "tools/live/PanelGeometry.h"

#include "bootloader/ui/ScreenButtons.h"
#include "tools/live/LiveEvents.h"

#include <algorithm>
#include <sstream>

namespace Live {

namespace {

// The icon size the layout positions are laid out by.
constexpr int kIconSize = 60;

}  // namespace

PanelGeometry::PanelGeometry(int panelWidth, int panelHeight, int rotation)
    : panelWidth_(panelWidth), panelHeight_(panelHeight), rotation_(((rotation % 360) + 360) % 360)
{
    // A quarter turn swaps the sides, so a 240x320 panel at 90 is shown as 320x240.
    const bool turned = rotation_ == 90 || rotation_ == 270;
    shownWidth_ = turned ? panelHeight : panelWidth;
    shownHeight_ = turned ? panelWidth : panelHeight;
}

void PanelGeometry::TouchAt(int shownX, int shownY, int& touchX, int& touchY) const
{
    // Clamping first keeps the result on the panel when a point is dragged off the frame.
    shownX = std::clamp(shownX, 0, shownWidth_ - 1);
    shownY = std::clamp(shownY, 0, shownHeight_ - 1);
    // The drawing area counts y up from its bottom edge.
    const int x = shownX;
    const int y = shownHeight_ - 1 - shownY;
    // For example, a 240x320 panel at 90 is shown as 320x240, and shown (0,0) gives y 239, so the
    // touch is (239, 319).
    switch (rotation_) {
    case 90:
        touchX = y;
        touchY = shownWidth_ - 1 - x;
        break;
    case 180:
        touchX = shownWidth_ - 1 - x;
        touchY = shownHeight_ - 1 - y;
        break;
    case 270:
        touchX = shownHeight_ - 1 - y;
        touchY = x;
        break;
    default:
        touchX = x;
        touchY = y;
        break;
    }
}

void PanelGeometry::ShownAt(int touchX, int touchY, int& shownX, int& shownY) const
{
    int x = touchX;
    int y = touchY;
    switch (rotation_) {
    case 90:
        x = shownWidth_ - 1 - touchY;
        y = touchX;
        break;
    case 180:
        x = shownWidth_ - 1 - touchX;
        y = shownHeight_ - 1 - touchY;
        break;
    case 270:
        x = touchY;
        y = shownHeight_ - 1 - touchX;
        break;
    default: break;
    }
    shownX = x;
    shownY = shownHeight_ - 1 - y;
}

std::string PanelGeometry::FrontKeysJson(int displayType) const
{
    const auto& table = Boot::UIManager::LayoutTable();
    auto found = table.find(displayType);
    if (found == table.end()) {
        // An unknown display type falls back to layout 0; if neither exists, the array stays
        // empty.
        found = table.find(0);
    }
    std::ostringstream json;
    json << "[";
    bool first = true;
    if (found != table.end()) {
        for (int i = 0; i < 5; ++i) {
            const Boot::UIManager::Button& button = found->second.buttons[i];
            if (button.keyCode == 0) {
                continue;
            }
            // The icon's box on the panel as built, its corners turned onto the shown frame.
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            ShownAt(button.x, button.y, x0, y0);
            // The far corner is at x+59, y+59, and after a turn it can lie above or to the left of
            // the first corner, so the minimums below give the top-left.
            ShownAt(button.x + kIconSize - 1, button.y + kIconSize - 1, x1, y1);
            json << (first ? "" : ",") << "{\"button\":" << i + 1 << ",\"key\":" << button.keyCode
                 << ",\"x\":" << std::min(x0, x1) << ",\"y\":" << std::min(y0, y1) << ",\"size\":" << kIconSize
                 << ",\"name\":" << LiveEvents::Quote(Boot::ScreenButtons::Name(i + 1)) << "}";
            first = false;
        }
    }
    json << "]";
    return json.str();
}

}  // namespace Live
