#pragma once
// The subfield a gzip member's extra field may carry to name the member's own length: ID "ML",
// four bytes of data, the length in bytes from the member's first header byte to the last byte of
// its trailer, little-endian. ov1pack writes each member of a package's tree with it; the device's
// gzip reader uses it to hand whole members to other threads, and checks it by decoding (a length
// that does not match the member only costs that speed).

#include "platform/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CoreSystem {

struct GzipMemberLength {
    static constexpr unsigned char kId1 = 'M';
    static constexpr unsigned char kId2 = 'L';
    static constexpr uint16_t kDataLength = 4;
    // A header with this subfield alone and no other optional field: the fixed ten bytes, the
    // extra field's length, the subfield's ID and length, its data.
    static constexpr size_t kHeaderSize = 10 + 2 + 4 + kDataLength;
    static constexpr size_t kLengthAt = kHeaderSize - kDataLength;

    // The header ov1pack gives each member: gzip magic, deflate, an extra field, no time, no
    // extra flags, Unix; the extra field holds this subfield alone, naming memberLength.
    static void WriteHeader(unsigned char (&header)[kHeaderSize], uint32_t memberLength)
    {
        static const unsigned char kFixed[kLengthAt] = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 3, 8, 0, kId1, kId2, kDataLength, 0};
        std::memcpy(header, kFixed, sizeof kFixed);
        Platform::LittleEndian::Write32(header + kLengthAt, memberLength);
    }
};

}  // namespace CoreSystem
