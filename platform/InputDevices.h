#pragma once
// The touch and key drivers' nodes on the host: FIFOs in the device root. Whatever is written
// into them reaches the program's input queue as if the drivers had delivered it.

#include <cstdint>
#include <string>

namespace Platform {

class InputDevices {
public:
    static constexpr const char* kTouchNode = "/dev/touch-dura";
    static constexpr const char* kKeyNode = "/dev/key";

    // Makes the key node (the key driver comes with the operating system). The touch node
    // appears when start-up runs its driver.
    static void Install();

    // One 28-byte touch record: code (1 press, 4 move, 32 release), position and contact.
    static bool WriteTouch(int32_t code, int32_t x, int32_t y, int32_t contact = 0);
    // A press and a release at one position, as a tap.
    static bool Tap(int32_t x, int32_t y, int32_t contact = 0);
    // One 16-bit key mask.
    static bool WriteKeys(uint16_t mask);
    // A key pressed and released.
    static bool PressKey(uint16_t mask);

private:
    static bool WriteNode(const std::string& node, const void* data, size_t length);
};

}  // namespace Platform
