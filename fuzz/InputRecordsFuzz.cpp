// The records of the touch driver ("/dev/touch-dura", 28 bytes) and the key driver ("/dev/key",
// a 16-bit key mask) as the input queue processes them, with the UI's pops in between.
//
// Input: a run of steps, each a byte choosing what comes next (low two bits): a touch record
// (the next 28 bytes, in the processor's byte order), a key record (the next 2 bytes), a pop, or
// a copy of the pending records. Every record taken must be a touch or a key record; a key
// record's code says how many keys its mask holds (a press or release one, a combination two or
// more); the records added for a change of contact are presses and releases.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "CoreSystem/InputEvent.h"
#include "CoreSystem/M2InputQueue.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

namespace {

using CoreSystem::InputEvent;

void CheckTaken(const InputEvent& event)
{
    if (event.kind == InputEvent::kKey) {
        const size_t keys = std::bitset<16>(event.keyMask).count();
        const bool fits = event.keyEventCode == InputEvent::kKeyCombination ? keys >= 2
                          : event.keyEventCode == InputEvent::kKeyPressed || event.keyEventCode == InputEvent::kKeyReleased
                              ? keys == 1
                              : false;
        if (!fits) {
            Fuzz::Finding("a key record of code " + std::to_string(event.keyEventCode) + " with " + std::to_string(keys) +
                          " keys");
        }
    } else if (event.kind != InputEvent::kTouch && event.kind != InputEvent::kNone) {
        Fuzz::Finding("a record of kind " + std::to_string(event.kind));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("input_records");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::ScratchDevice::ResetDevice();
    CoreSystem::M2InputQueue queue(false);
    size_t position = 0;
    size_t records = 0;
    while (position < size) {
        const uint8_t step = data[position++];
        switch (step & 3) {
        case 0: {
            InputEvent record;
            record.kind = InputEvent::kTouch;
            uint8_t raw[CoreSystem::kTouchRecordSize] = {};
            const size_t count = std::min(sizeof raw, size - position);
            std::memcpy(raw, data + position, count);
            position += count;
            int32_t words[7];
            std::memcpy(words, raw, sizeof raw);
            record.touchEventCode = words[0];
            record.x = words[1];
            record.y = words[2];
            record.contact = words[3];
            std::memcpy(record.touchExtra, words + 4, sizeof record.touchExtra);
            queue.ProcessTouch(record);
            ++records;
            break;
        }
        case 1: {
            InputEvent record;
            record.kind = InputEvent::kKey;
            uint8_t raw[2] = {};
            const size_t count = std::min(sizeof raw, size - position);
            std::memcpy(raw, data + position, count);
            position += count;
            std::memcpy(&record.keyMask, raw, sizeof raw);
            queue.ProcessKeys(record);
            ++records;
            break;
        }
        case 2: {
            const InputEvent taken = queue.Pop(0);
            CheckTaken(taken);
            break;
        }
        default: {
            std::deque<InputEvent> copy;
            queue.CopyQueue(copy);
            // Each record adds at most three (a press and a release of a change of contact
            // with it, or a combination and a release).
            if (copy.size() > 3 * records) {
                Fuzz::Finding(std::to_string(copy.size()) + " records pending after " + std::to_string(records));
            }
            for (const InputEvent& event : copy) {
                CheckTaken(event);
            }
            break;
        }
        }
    }
    for (InputEvent taken = queue.Pop(0); taken.kind != InputEvent::kNone; taken = queue.Pop(0)) {
        CheckTaken(taken);
    }
    return 0;
}
