/*
 * Views a list record as an 8-byte header whose second word is the data length, followed by the
 * data. The whole size is computed in 64 bits, so a length word near 0xFFFFFFFF cannot wrap
 * around, and the bound checks in data and addToTOC see the true extent.
 */
#include "CoreSystem/SharedData/ListObject.h"

#include "CoreSystem/SharedData/ConfTOC.h"

namespace conf {

ListObject::ListObject() : Conf(kHeaderSize) {}

ListObject::ListObject(const void* base, uint32_t size, void* record) : Conf(kHeaderSize, base, size, record) {}

bool ListObject::bind(const void* image, uint32_t size) { return bindRoot(image, size, tag); }

void ListObject::setRecord(void* record) { storeRecord(record); }

int32_t ListObject::addToTOC(ConfTOC& toc)
{
    if (!isBound()) {
        return -1;
    }
    // A negative length word reads as a list far past the end of any image: not copied.
    uint64_t size = wholeSize();
    if (size > 0xFFFFFFFFu) {
        return toc.nullItem();
    }
    return copyToTOC(toc, static_cast<uint32_t>(size), nullptr, 0);
}

void* ListObject::getRecord() const { return recordBytes(); }

int32_t ListObject::createRecord(uint32_t length, ConfTOC& toc)
{
    if (length > kMaxLength) {
        unbind();
        return -1;
    }
    // Rounds up to a multiple of 4: length 5 gives 8 + 5 + 3 = 16, masked to 16. kMaxLength keeps
    // the sum below 2^32.
    return makeRecord(toc, tag, (kHeaderSize + length + 3) & ~3u, false, length);
}

uint32_t ListObject::length() const
{
    uint32_t length = valueField(4);
    return length >= 0x80000000u ? 0 : length;
}

void* ListObject::data() const
{
    uint8_t* record = recordBytes();
    if (record == nullptr || base() == nullptr) {
        return record != nullptr ? record + kHeaderSize : nullptr;
    }
    uint32_t offset = static_cast<uint32_t>(record - static_cast<const uint8_t*>(base()));
    return span(offset, kHeaderSize + static_cast<uint64_t>(valueField(4))) != nullptr ? record + kHeaderSize : nullptr;
}

uint64_t ListObject::wholeSize() const
{
    // A length word of 0xFFFFFFFF gives 0x100000008, which exceeds 32 bits and is rejected by
    // addToTOC.
    return (kHeaderSize + static_cast<uint64_t>(valueField(4)) + 3) & ~static_cast<uint64_t>(3);
}

}  // namespace conf
