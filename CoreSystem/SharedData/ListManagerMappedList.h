#pragma once
// One list object as this process mapped it, with the shape the configuration gives it. The
// object's own header can be changed by any process, so every row access is bounded by these
// values rather than by what the header claims: a row index must be below both the row count
// and the capacity, and its offset must put the whole row inside the row storage.

#include "CoreSystem/SharedData/ListManagerHeader.h"

#include <cstdint>

namespace ListManager {

class MappedList {
public:
    MappedList() = default;
    MappedList(ListHeader_t* header, uint64_t size, uint32_t maxRows, uint32_t rowSize);

    ListHeader_t* header() const { return header_; }
    uint64_t size() const { return size_; }
    uint32_t maxRows() const { return maxRows_; }
    uint32_t rowSize() const { return rowSize_; }
    uint64_t headerSize() const { return ListHeaderSize(maxRows_); }

    // Rows in use as the header says (read without the lock).
    uint32_t RowCount() const;
    // The row at an index, or null when the index is not below the row count and the capacity
    // or its offset does not place the row inside the storage. Writes nothing.
    uint8_t* Row(uint64_t index) const;
    // Whether a cell of width bytes at offset in the row at the address lies inside the row's
    // width and inside the row storage (the address need not be a row of this list at all).
    bool HoldsCell(const void* row, uint64_t offset, uint64_t width) const;

private:
    ListHeader_t* header_ = nullptr;
    uint64_t size_ = 0;
    uint32_t maxRows_ = 0;
    uint32_t rowSize_ = 0;
};

}  // namespace ListManager
