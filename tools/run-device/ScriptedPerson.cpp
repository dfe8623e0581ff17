#include "tools/run-device/ScriptedPerson.h"

#include "bootloader/ui/KeypadKeys.h"
#include "bootloader/ui/ScreenButtons.h"

namespace RunDevice {

namespace {

// The buttons of the screens the person goes through.
using Boot::ScreenButtons;
constexpr int kPowerOff = ScreenButtons::kCancel;  // the waiting screen
constexpr int kPlay = ScreenButtons::kPlay;        // the file list
constexpr int kUp = ScreenButtons::kUp;            // the file list
constexpr int kDown = ScreenButtons::kDown;        // the file list
constexpr int kInstall = ScreenButtons::kUp;       // the confirm screen
constexpr int kTakeKey = ScreenButtons::kPlay;     // the keypad: enters the selected key
constexpr int kNextKey = ScreenButtons::kDown;     // the keypad: moves the selection on

}  // namespace

std::string ScriptedPerson::Install(const std::vector<std::string>& listed, size_t chosen,
                                    const std::string* password) const
{
    std::string script = "wait 8000\n";  // the device comes up first
    if (listed.size() > 1) {
        for (size_t i = 0; i + 1 < listed.size(); ++i) {
            script += Press(kDown);
        }
        for (size_t i = chosen; i + 1 < listed.size(); ++i) {
            script += Press(kUp);
        }
    }
    script += Press(kPlay);
    script += Press(kInstall);
    if (password) {
        script += "wait 3000\n";
        script += TypeOnKeypad(*password);
    }
    return script;
}

std::string ScriptedPerson::PowerOff() const
{
    return "wait 6000\n" + std::string(touch_ ? "tap-button " : "button ") + std::to_string(kPowerOff) + "\n";
}

std::string ScriptedPerson::Press(int button) const
{
    return "wait 1500\n" + std::string(touch_ ? "tap-button " : "button ") + std::to_string(button) + "\n";
}

// The selection starts on the first key and moves on through the keypad's order, Enter last.
std::string ScriptedPerson::TypeOnKeypad(const std::string& password) const
{
    using Boot::KeypadKeys;
    std::string script;
    int selected = 0;
    const auto moveTo = [&](int target) {
        while (selected != target) {
            script += Press(kNextKey);
            selected = (selected + 1) % KeypadKeys::kCount;
        }
        script += Press(kTakeKey);
    };
    for (const char digit : password) {
        const int key = KeypadKeys::IndexOf(digit);
        if (key >= 0) {
            moveTo(key);
        }
    }
    moveTo(KeypadKeys::kEnter);
    return script;
}

}  // namespace RunDevice
