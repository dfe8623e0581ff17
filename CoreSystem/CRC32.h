#pragma once
// The system's CRC-32: polynomial 0x04C11DB7, most significant bit first, no reflection and no
// final inversion. Every check value in the system (install packages, factory data, boot data,
// archive streams) starts from ComputeWord(kStartConstant) and chains Compute over the data.
//
// kStartConstant is chosen so that ComputeWord(kStartConstant) is 0xFFFFFFFF: every system CRC
// then equals the catalogued CRC-32/MPEG-2 (check value of "123456789": 0x0376E6E7), which package
// producers can compute with standard tools.
//
// Compute runs ISA-L's crc32_ieee where the build has ISA-L (USE_ISAL) and our portable code
// otherwise; both give the same values (CRC32Engines.h).

#include <cstddef>
#include <cstdint>

namespace CoreSystem {

class CRC32 {
public:
    static constexpr uint32_t kStartConstant = 0x46AF6449;

    static const uint32_t crc32Table[256];

    // Runs the register, loaded with start, over length bytes.
    uint32_t Compute(uint32_t start, const void* data, size_t length) const;
    // 0 for 0; otherwise Compute from 0 over the value's four bytes, most significant first.
    uint32_t ComputeWord(uint32_t value) const;
    // ComputeWord(kStartConstant): where every check in the system starts.
    uint32_t StartValue() const { return ComputeWord(kStartConstant); }
};

}  // namespace CoreSystem
