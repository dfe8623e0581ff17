/*
 * Implements the list view; data() and word() recheck the stored length against the image on every
 * call, so a list whose data run past the image reads as empty.
 */
#include "CoreSystem/SharedData/ConfList.h"

#include "platform/LittleEndian.h"

namespace conf {

int32_t ConfList::addToTOC(ConfTOC& toc) { return copyToTOC(toc, kRecordSize, nullptr, 0); }

int32_t ConfList::createRecord(ConfTOC& toc) { return makeRecord(toc, typeID, kRecordSize, false); }

uint32_t ConfList::length() const
{
    // A length with the top bit set counts as negative and reads as 0.
    uint32_t length = valueField(4);
    return length >= 0x80000000u ? 0 : length;
}

void ConfList::setLength(uint32_t value) { writeWord(4, value); }

void* ConfList::data() const
{
    uint8_t* record = recordBytes();
    if (record == nullptr || base() == nullptr) {
        // An unbounded view trusts the length; an unbound one has no data.
        return record != nullptr ? record + 8 : nullptr;
    }
    // The view's record lies inside the image (setRecord made sure), so its offset is known.
    uint32_t offset = static_cast<uint32_t>(record - static_cast<const uint8_t*>(base()));
    // The raw stored length is checked, not length(): with 10 data bytes at offset 32 the image
    // needs at least 50 bytes.
    return span(offset, 8 + static_cast<uint64_t>(valueField(4))) != nullptr ? record + 8 : nullptr;
}

// Bytes past a multiple of 4 are not counted: a length of 10 gives 2 words.
uint32_t ConfList::wordCount() const { return data() != nullptr ? length() / 4 : 0; }

uint32_t ConfList::word(uint32_t index) const
{
    if (index >= wordCount()) {
        return 0;
    }
    return Platform::LittleEndian::Read32(static_cast<const uint8_t*>(data()) + 4 * static_cast<uint64_t>(index));
}

}  // namespace conf
