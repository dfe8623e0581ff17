#pragma once
// What the install driver needs of the user interface: progress on the loading screen and the
// text typed on its keypad (the package password). The UI manager implements it.

#include "bootloader/install/ProgressTarget.h"

#include <string>

namespace Boot {

class InstallUserInterface : public ProgressTarget {
public:
    // The keypad types the digits 0 to 9, at most this many of them.
    static constexpr int kLongestInput = 16;

    // Waits for the user to enter a text on the keypad and returns it (empty when none was typed).
    virtual std::string GetInput() = 0;
};

}  // namespace Boot
