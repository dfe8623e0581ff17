/*
 * Checks that bytes restored from a backup form a list of exactly this shape before they are used.
 */
#include "CoreSystem/SharedData/ListManagerHeader.h"

#include <cstring>
#include <vector>

namespace ListManager {

bool IsConsistentList(const void* object, uint64_t size, uint32_t maxRows, uint32_t rowSize)
{
    if (object == nullptr || rowSize < kMinimumRowSize || size != ListObjectSize(maxRows, rowSize)) {
        return false;
    }
    ListHeader_t header;
    // Copied out, so the object's bytes need not be aligned for ListHeader_t.
    std::memcpy(&header, object, sizeof header);
    if (header.rowSize != static_cast<uint16_t>(rowSize) || header.maxRows != maxRows || header.rowCount > maxRows) {
        return false;
    }
    if (header.rowCount == 0 ? header.cursor != 0 : header.cursor >= header.rowCount) {
        return false;
    }
    const uint64_t headerSize = ListHeaderSize(maxRows);
    const uint8_t* table = static_cast<const uint8_t*>(object) + sizeof(ListHeader_t);
    std::vector<bool> seen(maxRows, false);
    for (uint32_t i = 0; i < maxRows; ++i) {
        uint32_t offset;
        std::memcpy(&offset, table + 4 * static_cast<uint64_t>(i), sizeof offset);
        // Worked case: maxRows 3 and rowSize 8 give headerSize 24 + 4 × 4 = 40, so the valid
        // offsets are 40, 48 and 56. An offset of 44 fails the remainder test.
        if (offset < headerSize || (offset - headerSize) % rowSize != 0) {
            return false;
        }
        const uint64_t row = (offset - headerSize) / rowSize;
        // Since there are maxRows entries, each in range and none repeated, every row appears
        // exactly once.
        if (row >= maxRows || seen[row]) {
            return false;
        }
        seen[row] = true;
    }
    return true;
}

}  // namespace ListManager
