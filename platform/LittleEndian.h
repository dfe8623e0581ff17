#pragma once
// Little-endian words of stored data and wire fields (install packages, the installed-state file,
// factory data blocks, the boot-data region, DFU files and DFU requests), read and written byte by
// byte so that neither the host's byte order nor the fields' alignment matters.

#include <cstdint>

namespace Platform {
namespace LittleEndian {

inline uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Read64(const unsigned char* p)
{
    return static_cast<uint64_t>(Read32(p)) | (static_cast<uint64_t>(Read32(p + 4)) << 32);
}

inline void Write16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void Write32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void Write64(unsigned char* p, uint64_t value)
{
    Write32(p, static_cast<uint32_t>(value));
    Write32(p + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace LittleEndian
}  // namespace Platform
