#pragma once
// One 32-byte component entry of an install package, little-endian on file:
//
//   0  int32   component type          12  uint64  size of the component's data
//   4  int32   version word            20  uint64  offset of the data from the start of the file
//   8  uint32  data type               28  uint32  CRC-32 of the data
//
// The 64-bit fields are not aligned on file; they are read and written byte by byte.

#include <cstddef>
#include <cstdint>

namespace Boot {

struct InstallPackageEntry {
    static constexpr size_t kSize = 32;

    int32_t type = 0;
    int32_t version = 0;
    uint32_t dataType = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint32_t crc = 0;

    // From and to the kSize bytes of the file.
    static InstallPackageEntry FromBytes(const unsigned char* bytes);
    void ToBytes(unsigned char* bytes) const;
};

}  // namespace Boot
