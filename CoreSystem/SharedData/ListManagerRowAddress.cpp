// Addressing rows (absolutely, from the shared cursor or by page) and reading their cells.

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"
#include "CoreSystem/SharedData/ListManager.h"

#include <cstring>

namespace ListManager {

namespace {

template <typename Value>
double ReadCell(const uint8_t* cell)
{
    Value value;
    std::memcpy(&value, cell, sizeof value);  // rows of odd widths leave cells unaligned
    return static_cast<double>(value);
}

// Bytes a cell of the type takes; 0 for the types that read as 0.0.
uint32_t CellWidth(int type)
{
    switch (type) {
    case ProtoBuffer::Integer32:
    case ProtoBuffer::Bool:
    case ProtoBuffer::Float:
        return 4;
    case ProtoBuffer::Double:
        return 8;
    case ProtoBuffer::Integer16:
        return 2;
    case ProtoBuffer::Integer8:
        return 1;
    default:
        return 0;
    }
}

// The list whose row storage holds the address, if any.
const MappedList* ListHolding(const void* row)
{
    for (const auto& list : mappedLists) {
        if (list.second.HoldsCell(row, 0, 0)) {
            return &list.second;
        }
    }
    return nullptr;
}

}  // namespace

void* GetRowAddress(uint32_t listId, int mode, int32_t index, int32_t pageSize)
{
    const MappedList* list = FindMapping(FindList(listId));
    if (list == nullptr) {
        return nullptr;
    }
    // 64-bit arithmetic: a cursor read from shared memory may be any 32-bit value.
    int64_t row = index;
    const uint32_t cursor = __atomic_load_n(&list->header()->cursor, __ATOMIC_RELAXED);
    if (mode == kRowFromCursor) {
        row += cursor;
    } else if (mode == kRowInCursorPage && pageSize > 0) {
        row += static_cast<int64_t>(pageSize) * (cursor / static_cast<uint32_t>(pageSize));
    }
    if (row < 0) {
        return nullptr;
    }
    uint8_t* address = list->Row(static_cast<uint64_t>(row));
    if (address != nullptr) {
        const uint32_t rowIndex = static_cast<uint32_t>(row);
        std::memcpy(address, &rowIndex, sizeof rowIndex);
    }
    return address;
}

double GetCellValue(const void* row, int type, uint32_t offset)
{
    const uint32_t width = CellWidth(type);
    if (row == nullptr || width == 0) {
        return 0.0;
    }
    const MappedList* list = ListHolding(row);
    if (list != nullptr && !list->HoldsCell(row, offset, width)) {
        return 0.0;
    }
    const uint8_t* cell = static_cast<const uint8_t*>(row) + offset;
    switch (type) {
    case ProtoBuffer::Float:
        return ReadCell<float>(cell);
    case ProtoBuffer::Double:
        return ReadCell<double>(cell);
    case ProtoBuffer::Integer16:
        return ReadCell<int16_t>(cell);
    case ProtoBuffer::Integer8:
        return ReadCell<int8_t>(cell);
    default:
        return ReadCell<int32_t>(cell);
    }
}

}  // namespace ListManager
