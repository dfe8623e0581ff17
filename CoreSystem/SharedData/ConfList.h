#pragma once
// View of a list (tag 0xeaef8e8f): the tag, the data length in bytes and the data. A list holds
// reference words, a NUL-terminated text (length = capacity with the terminator), counter words or
// EnumerationEntry elements; the field that refers to it says which. Its fixed part is 12 bytes
// (tag, length, first data word), and only those are copied by addToTOC: a list is copied whole
// through a ListObject view. A ConfList record gets no record id.

#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ConfList : public ConfRecord<0xeaef8e8fu, 12> {
public:
    using ConfRecord::ConfRecord;

    // Copies the 12 fixed bytes.
    int32_t addToTOC(ConfTOC& toc) override;

    // A new 12-byte list record, word 1 (length) 0; no record id is taken. Item index or -1.
    int32_t createRecord(ConfTOC& toc);

    // The data length in bytes (0 when unbound or negative).
    uint32_t length() const;
    void setLength(uint32_t value);
    // The data, when all length() bytes of it lie inside the image (any length for an unbounded
    // view); else null.
    void* data() const;
    // Element count of a list of 32-bit words (length / 4), and element i of it (0 when i is not
    // below the count or the data are not inside the image).
    uint32_t wordCount() const;
    uint32_t word(uint32_t index) const;
};

}  // namespace conf
