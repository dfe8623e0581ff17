/*
 * Writes the input script of one boot under a mutex: StartBoot begins a fresh text and sets the
 * time origin, and Touch, Key and Note each append one line. Touch and Key first add a wait for
 * the whole milliseconds since the last counted point. Script returns a copy of the text so far.
 */
#include "tools/live/InputRecorder.h"

#include <chrono>
#include <cstdio>

namespace Live {

void InputRecorder::StartBoot(int boot, Platform::Clock::Nanoseconds now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = "# What the person did at the live page in boot " + std::to_string(boot) +
              "; DEVICE_INPUT_SCRIPT plays it again.\n";
    last_ = now;
}

// Called with mutex_ held. With last_ at 0 and now at 2.7 ms it writes "wait 2" and moves last_ to
// 2 ms, so the 0.7 ms count in the next wait; a gap under 1 ms writes nothing.
void InputRecorder::Wait(Platform::Clock::Nanoseconds now)
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (waited > 0) {
        script_ += "wait " + std::to_string(waited) + "\n";
        // The next wait counts from this one's whole milliseconds, so that rounding never adds up.
        last_ += std::chrono::milliseconds(waited);
    }
}

void InputRecorder::Touch(int32_t code, int32_t x, int32_t y, Platform::Clock::Nanoseconds now)
{
    // Any code other than 1 and 4 is written as a release.
    const char* verb = code == 1 ? "press" : code == 4 ? "move" : "release";
    std::lock_guard<std::mutex> lock(mutex_);
    Wait(now);
    script_ += std::string(verb) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

void InputRecorder::Key(uint16_t mask, Platform::Clock::Nanoseconds now)
{
    char text[32];
    std::snprintf(text, sizeof text, "key 0x%04X\n", static_cast<unsigned>(mask));
    std::lock_guard<std::mutex> lock(mutex_);
    Wait(now);
    script_ += text;
}

void InputRecorder::Note(const std::string& text, Platform::Clock::Nanoseconds now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // last_ does not move, so the next wait still counts from the last action.
    const double seconds = std::chrono::duration<double>(now - last_).count();
    char at[48];
    std::snprintf(at, sizeof at, "# %.1f s after the line before: ", seconds);
    std::string line = text;
    // Line ends become spaces, so the note stays one comment line.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    script_ += at + line + "\n";
}

std::string InputRecorder::Script() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

}  // namespace Live
