/*
 * Lets the input script press a layout button: the finder looks it up in the layout a UI manager
 * last published. It answers with a key mask or touch point, or false.
 */
#include "bootloader/ui/ScriptedButtons.h"

#include "bootloader/ui/UIManager.h"
#include "platform/LayoutButtons.h"

namespace Boot {

void RegisterScriptedButtons()
{
    Platform::LayoutButtons::SetFinder([](int button, bool touch, Platform::LayoutButtons::Action& action) {
        UIManager::ButtonReach reach;
        if (!UIManager::ReachShownButton(button, reach)) {
            return false;  // no layout on show yet
        }
        // A key press is used unless a touch was asked for. A button with no key falls back to its
        // touch point.
        if (reach.hasKey && !touch) {
            action.key = true;
            action.mask = reach.key;
            return true;
        }
        if (!reach.hasTouch) {
            return false;
        }
        action.key = false;
        action.x = reach.touch.x;
        action.y = reach.touch.y;
        return true;
    });
}

}  // namespace Boot
