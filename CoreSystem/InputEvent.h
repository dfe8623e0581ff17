#pragma once
// One input record: a touch (kind 1) or a change of the front keys (kind 2). A pop that found
// nothing gives kind 0.

#include <cstdint>
#include <ctime>

namespace CoreSystem {

struct InputEvent {
    enum Kind : int32_t { kNone = 0, kTouch = 1, kKey = 2 };
    enum TouchCode : int32_t { kTouchPress = 1, kTouchMove = 4, kTouchRelease = 32 };
    enum KeyCode : int32_t { kKeyCombination = 1, kKeyPressed = 2, kKeyReleased = 3 };

    int32_t kind = kNone;
    // Touch fields, in the order of the touch driver's 28-byte record.
    int32_t touchEventCode = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t contact = 0;
    int32_t touchExtra[3] = {0, 0, 0};
    // Key fields.
    int32_t keyEventCode = 0;
    uint16_t keyMask = 0;
    timespec timeStamp{};
};

// Size of one record of the touch driver: code, x, y, contact and three further words.
constexpr size_t kTouchRecordSize = 28;

}  // namespace CoreSystem
