#include "CRC32.h"

#include <array>
#include <cstring>

namespace CoreSystem {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;
constexpr int kSlices = 16;

constexpr uint32_t TableEntry(uint32_t index)
{
    uint32_t reg = index << 24;
    for (int bit = 0; bit < 8; ++bit) {
        reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
    }
    return reg;
}

// Slice k advances a byte through k further zero bytes, so sixteen bytes are folded into the
// register with one lookup each.
struct SliceTables {
    uint32_t t[kSlices][256];
    SliceTables() : t{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            t[0][i] = TableEntry(i);
        }
        for (int k = 1; k < kSlices; ++k) {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t previous = t[k - 1][i];
                t[k][i] = (previous << 8) ^ t[0][previous >> 24];
            }
        }
    }
};

const SliceTables& Slices()
{
    static const SliceTables tables;
    return tables;
}

inline uint32_t LoadBigEndian(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

#define CRC_ROW(i) TableEntry(i), TableEntry(i + 1), TableEntry(i + 2), TableEntry(i + 3)
#define CRC_ROWS(i) CRC_ROW(i), CRC_ROW(i + 4), CRC_ROW(i + 8), CRC_ROW(i + 12)
const uint32_t CRC32::crc32Table[256] = {
    CRC_ROWS(0),   CRC_ROWS(16),  CRC_ROWS(32),  CRC_ROWS(48),  CRC_ROWS(64),  CRC_ROWS(80),
    CRC_ROWS(96),  CRC_ROWS(112), CRC_ROWS(128), CRC_ROWS(144), CRC_ROWS(160), CRC_ROWS(176),
    CRC_ROWS(192), CRC_ROWS(208), CRC_ROWS(224), CRC_ROWS(240),
};
#undef CRC_ROWS
#undef CRC_ROW

uint32_t CRC32::Compute(uint32_t start, const void* data, size_t length) const
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t reg = start;
    const SliceTables& s = Slices();
    while (length >= kSlices) {
        uint32_t a = reg ^ LoadBigEndian(p);
        reg = s.t[15][a >> 24] ^ s.t[14][(a >> 16) & 0xFF] ^ s.t[13][(a >> 8) & 0xFF] ^ s.t[12][a & 0xFF] ^
              s.t[11][p[4]] ^ s.t[10][p[5]] ^ s.t[9][p[6]] ^ s.t[8][p[7]] ^
              s.t[7][p[8]] ^ s.t[6][p[9]] ^ s.t[5][p[10]] ^ s.t[4][p[11]] ^
              s.t[3][p[12]] ^ s.t[2][p[13]] ^ s.t[1][p[14]] ^ s.t[0][p[15]];
        p += kSlices;
        length -= kSlices;
    }
    while (length--) {
        reg = crc32Table[(reg >> 24) ^ *p++] ^ (reg << 8);
    }
    return reg;
}

uint32_t CRC32::ComputeWord(uint32_t value) const
{
    if (value == 0) {
        return 0;
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    uint32_t reg = 0;
    for (unsigned char b : bytes) {
        reg = crc32Table[(reg >> 24) ^ b] ^ (reg << 8);
    }
    return reg;
}

}  // namespace CoreSystem
