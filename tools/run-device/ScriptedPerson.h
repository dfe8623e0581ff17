#pragma once
// The person at the panel, as an input script of the simulated device (DEVICE_INPUT_SCRIPT):
// buttons go by their layout number, and the bootloader finds them on the display it shows (the
// front key, or a tap where no key stands for the button); each press waits until the UI has taken
// the one before.

#include <string>
#include <vector>

namespace RunDevice {

class ScriptedPerson {
public:
    explicit ScriptedPerson(bool touch) : touch_(touch) {}

    // Boot 1: on the file list (the names the device lists, in its order, the selection on the
    // first) down to the list's end and back up to the chosen package when there are several,
    // play, confirm, and when a password is given, the password typed on the keypad and Enter.
    std::string Install(const std::vector<std::string>& listed, size_t chosen, const std::string* password) const;
    // Boot 2: the power-off button of the waiting screen.
    std::string PowerOff() const;

private:
    std::string Press(int button) const;
    std::string TypeOnKeypad(const std::string& password) const;

    bool touch_;
};

}  // namespace RunDevice
