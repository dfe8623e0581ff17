#pragma once
// Helpers shared by the sources of the hardware manager: little-endian words of a data block or
// of the boot-data region, the factory identity block, and the system log line.

#include "HardwareManager.h"

#include <cstdint>
#include <vector>

namespace CoreSystem {
namespace Hardware {
namespace Words {

// A stored number word that reads this is unwritten.
constexpr uint32_t kUnwritten = 0xFFFFFFFF;

// slogf code and severity of the manager's lines.
constexpr int kLogCode = 12345;
constexpr int kLogSeverity = 6;

// Word n (bytes 4n to 4n+3, little-endian); 0 when the bytes do not reach that far.
inline uint32_t At(const std::vector<uint8_t>& bytes, size_t n)
{
    size_t at = 4 * n;
    if (at + 4 > bytes.size()) {
        return 0;
    }
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Block 1 by the automatic read; true when it passed its check.
inline bool FactoryBlock(std::vector<uint8_t>& block)
{
    block = Manager::ReadDataBlock(eDataBlock1, eOTPLocationAutomatic);
    return Manager::ValidateDataBlock(eDataBlock1, block);
}

}  // namespace Words
}  // namespace Hardware
}  // namespace CoreSystem
