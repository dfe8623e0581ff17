#pragma once
// Helpers shared by the sources of the hardware manager: little-endian words of a data block or
// of the boot-data region, and the factory identity block.

#include "CoreSystem/HardwareManager.h"
#include "platform/LittleEndian.h"

#include <cstdint>
#include <vector>

namespace CoreSystem {
namespace Hardware {
namespace Words {

// A stored number word that reads this is unwritten.
constexpr uint32_t kUnwritten = 0xFFFFFFFF;

// Word n (bytes 4n to 4n+3, little-endian); 0 when the bytes do not reach that far.
inline uint32_t At(const std::vector<uint8_t>& bytes, size_t n)
{
    size_t at = 4 * n;
    if (at + 4 > bytes.size()) {
        return 0;
    }
    return Platform::LittleEndian::Read32(&bytes[at]);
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
