#pragma once
// What the person at the live page did during one boot, written as an input script
// (platform/simulation/InputScript.h) that plays the same touches and key presses into the same
// drivers: each action after a wait of the device time that passed since the one before it
// (counted from the boot's start for the first). What a script cannot do (the stick changed, the
// power cut) is kept as a comment at its place.

#include "platform/Clock.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Live {

class InputRecorder {
public:
    // A new boot: the script starts empty, its time from now (device time).
    void StartBoot(int boot, Platform::Clock::Nanoseconds now);
    // code 1 press, 4 move, 32 release.
    void Touch(int32_t code, int32_t x, int32_t y, Platform::Clock::Nanoseconds now);
    void Key(uint16_t mask, Platform::Clock::Nanoseconds now);
    void Note(const std::string& text, Platform::Clock::Nanoseconds now);

    std::string Script() const;

private:
    void Wait(Platform::Clock::Nanoseconds now);

    mutable std::mutex mutex_;
    std::string script_;
    Platform::Clock::Nanoseconds last_{0};
};

}  // namespace Live
