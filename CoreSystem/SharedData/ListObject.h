#pragma once
// View of a whole list: the 8-byte header (tag and data length) and the data behind it. Records
// it creates carry the view's own tag (tag, 0xeaef8e8f unless changed), and addToTOC copies the
// whole list (8 + length rounded up to 4 bytes). Bound like the other views, but never through a
// table of contents.

#include "CoreSystem/SharedData/Conf.h"

#include <cstdint>

namespace conf {

class ListObject : public Conf {
public:
    static constexpr uint32_t typeID = 0xeaef8e8fu;
    static constexpr uint32_t kHeaderSize = 8;
    // Longest data a created list may have (its record size must stay a 32-bit size).
    static constexpr uint32_t kMaxLength = 0x7FFFFFF0u;

    ListObject();
    ListObject(const void* base, uint32_t size, void* record);

    bool bind(const void* image, uint32_t size) override;
    void setRecord(void* record) override;
    // Copies the whole list; the null record's index when the list does not lie inside the image.
    int32_t addToTOC(ConfTOC& toc) override;
    void* getRecord() const override;

    // A new list of length zero bytes of data (8 + length rounded up to 4 bytes): word 0 the view's
    // tag, word 1 length. Item index, or -1 (also for a length above kMaxLength).
    int32_t createRecord(uint32_t length, ConfTOC& toc);

    // The data length in bytes (0 when unbound or negative).
    uint32_t length() const;
    // The data, when all length() bytes lie inside the image (any length for an unbounded view).
    void* data() const;
    // The bytes the whole list takes: 8 + length rounded up to 4.
    uint64_t wholeSize() const;

    uint32_t tag = typeID;  // the tag created records get
};

}  // namespace conf
