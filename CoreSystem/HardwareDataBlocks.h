#pragma once
// The factory data blocks that the boot-flash driver "/dev/iplctl" keeps for the device, where
// they can live, and the port table entry decoded from block 2.

#include <cstddef>
#include <cstdint>

namespace CoreSystem {
namespace Hardware {

// Block 1: factory identity; block 2: port table; block 3: key of the device root key. Any
// other number is refused by the operations that take a block.
enum DataBlockEnum : int {
    eDataBlock1 = 1,
    eDataBlock2 = 2,
    eDataBlock3 = 3,
};

// Every block is this long.
constexpr size_t kDataBlockSize = 256;

// Where a block is read from (Manager::ReadDataBlock) and where the factory data was found
// (Manager::CheckOTPLocation).
enum OTPLocationEnum {
    eOTPLocationNotFound = -1,  // looked for and not found (E2 only)
    eOTPLocationAutomatic = 0,  // reads: cache, then wherever the factory data lives
    eOTPLocationNewNorBank = 1,
    eOTPLocationLegacyBank = 2,  // M2 only
};

// One port of the device, as block 2 (or the built-in table of the hardware family) gives it.
struct PortInfo {
    int32_t number;
    int32_t type;
    int32_t mode;

    bool operator==(const PortInfo& other) const
    {
        return number == other.number && type == other.type && mode == other.mode;
    }
};

}  // namespace Hardware
}  // namespace CoreSystem
