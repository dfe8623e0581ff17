#pragma once
// The touch and key drivers' nodes on the host: FIFOs in the device root. Whatever is written
// into them reaches the program's input queue as if the drivers had delivered it.
//
// The program's end reports back through the stand-in (platform/InputReaders.h): the input queue
// that reads the nodes attaches itself, counts every record it has read from a node and
// processed, and tells when a wait for input found nothing. So a scripted person can tell when
// the UI has taken everything it was given, and when the device has been waiting for input in
// vain.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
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
    // A press and a release at one position, as a tap; both records in one write, so a tap is
    // delivered whole or not at all.
    static bool Tap(int32_t x, int32_t y, int32_t contact = 0);
    // A key pressed and released, both masks in one write.
    static bool PressKey(uint16_t mask);

    // True when the UI has taken everything written into the nodes: no node holds unread bytes,
    // every record written was processed (when a reader is attached) and no attached reader
    // holds records.
    static bool AllTaken();

private:
    static bool WriteNode(const std::string& node, const void* data, size_t length, int records);
};

}  // namespace Platform
