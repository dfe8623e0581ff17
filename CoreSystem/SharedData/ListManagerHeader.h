#pragma once
// The layout of one list object in shared memory ("/ListManager<id>"): this 24-byte header, the
// row offset table (one 32-bit entry per row, rounded up to an even count so that the rows start
// on a multiple of 8) and the rows, maxRows rows of rowSize bytes. Entry i is the byte offset of
// row i from the start of the object; deleting rows permutes the entries and never moves a row.
// Every process maps the object at an address of its own, so nothing in it is an address.

#include "platform/SharedLock.h"

#include <cstddef>
#include <cstdint>

namespace ListManager {

struct ListHeader_t {
    Platform::SharedMutex mutex;  // guards the header, the offset table and the rows
    uint16_t rowSize;             // low 16 bits of the row size
    uint16_t changeCounter;       // advanced by every edit and cursor move
    uint32_t cursor;              // the shared cursor: index of the current row
    uint32_t maxRows;
    uint32_t rowCount;  // rows in use
};
static_assert(sizeof(ListHeader_t) == 24, "the list header takes 24 bytes");
static_assert(offsetof(ListHeader_t, rowSize) == 8 && offsetof(ListHeader_t, changeCounter) == 10 &&
                  offsetof(ListHeader_t, cursor) == 12 && offsetof(ListHeader_t, maxRows) == 16 &&
                  offsetof(ListHeader_t, rowCount) == 20,
              "the list header's fields sit where every process expects them");

// A row must hold at least its own index, which every lookup writes into its first word.
constexpr uint32_t kMinimumRowSize = 4;

// Header and offset table: 24 + 4 x maxRows rounded up to even. Sizes are 64-bit so that no
// configuration can make them wrap.
inline uint64_t ListHeaderSize(uint32_t maxRows)
{
    const uint64_t entries = static_cast<uint64_t>(maxRows) + (maxRows & 1u);
    return sizeof(ListHeader_t) + 4 * entries;
}

inline uint64_t ListObjectSize(uint32_t maxRows, uint32_t rowSize)
{
    return ListHeaderSize(maxRows) + static_cast<uint64_t>(maxRows) * rowSize;
}

// The offset table that follows the header.
inline uint32_t* ListOffsets(ListHeader_t* header) { return reinterpret_cast<uint32_t*>(header + 1); }

// Whether size bytes hold a list of this shape that can be used as it is: the size is the
// object's, the header carries the row size and capacity, the row count is within the capacity,
// the cursor is below the row count (0 for an empty list), and the offset table holds every row
// offset header + j x rowSize, j < maxRows, exactly once. Used on contents restored from a backup.
bool IsConsistentList(const void* object, uint64_t size, uint32_t maxRows, uint32_t rowSize);

}  // namespace ListManager
