// The boot-data region that the boot code shares with the system on M2.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/DeviceMemoryFlags.h"
#include "platform/PhysicalMemory.h"

#include <sys/mman.h>

#include <cstring>

namespace CoreSystem {
namespace Hardware {

const uint32_t* Manager::GetBootData()
{
    if (bootData) {
        return bootData;
    }
    if (!IsM2()) {
        return nullptr;
    }
    void* mapped = Platform::MmapDeviceMemory(nullptr, kBootDataSize, PROT_READ | kNoCache, 0, kBootDataAddress);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    uint8_t bytes[kBootDataSize];
    std::memcpy(bytes, mapped, kBootDataSize);
    uint32_t words[kBootDataSize / 4];
    std::memcpy(words, bytes, kBootDataSize);

    const uint32_t count = words[1];
    bool trusted = words[0] == kBootDataMagic && count <= kBootDataMaxCount;
    if (trusted) {
        CRC32 crc;
        trusted = crc.Compute(crc.StartValue(), bytes, count * 4) == words[19];
    }
    if (!trusted) {
        // Released at once: the next call maps and checks the region afresh.
        Platform::MunmapDeviceMemory(mapped, kBootDataSize);
        return nullptr;
    }
    bootData = static_cast<const uint32_t*>(mapped);
    return bootData;
}

}  // namespace Hardware
}  // namespace CoreSystem
