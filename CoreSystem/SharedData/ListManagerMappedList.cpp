/*
 * Wraps one mapped list object and keeps every row access inside the mapping. It uses the
 * capacity, row width and size fixed at construction rather than header fields another process may
 * change. Row and HoldsCell both require an address past the header's offset table.
 */
#include "CoreSystem/SharedData/ListManagerMappedList.h"

namespace ListManager {

MappedList::MappedList(ListHeader_t* header, uint64_t size, uint32_t maxRows, uint32_t rowSize)
    : header_(header), size_(size), maxRows_(maxRows), rowSize_(rowSize)
{
}

uint32_t MappedList::RowCount() const
{
    return header_ == nullptr ? 0 : __atomic_load_n(&header_->rowCount, __ATOMIC_ACQUIRE);
}

uint8_t* MappedList::Row(uint64_t index) const
{
    if (header_ == nullptr || index >= RowCount() || index >= maxRows_) {
        return nullptr;
    }
    const uint64_t offset = __atomic_load_n(&ListOffsets(header_)[index], __ATOMIC_RELAXED);
    // An offset inside the header would alias the offset table. For example, with size 1000 and
    // rowSize 16, offsets up to 984 are accepted.
    if (offset < headerSize() || offset + rowSize_ > size_) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(header_) + offset;
}

bool MappedList::HoldsCell(const void* row, uint64_t offset, uint64_t width) const
{
    const uintptr_t object = reinterpret_cast<uintptr_t>(header_);
    const uintptr_t address = reinterpret_cast<uintptr_t>(row);
    if (header_ == nullptr || address < object + headerSize() || address - object >= size_) {
        return false;
    }
    return offset + width <= rowSize_ && (address - object) + offset + width <= size_;
}

}  // namespace ListManager
