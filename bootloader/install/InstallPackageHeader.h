#pragma once
// The 664-byte header at the start of an install package (".ov1"), little-endian on file.
//
//   0   uint32  magic (0x4E67C5D4)          16  uint32  flags
//   4   uint32  not interpreted              20  128     password block (RSA, package key)
//   8   int32   hardware family              148 128     part-number block (RSA, package key)
//   12  uint32  not interpreted              276 384     not interpreted
//                                            660 int32   component count
//
// Fields that are not interpreted are kept as read: the installed-state file carries the whole
// header on.

#include <cstddef>
#include <cstdint>

namespace Boot {

struct InstallPackageHeader {
    static constexpr size_t kSize = 664;
    static constexpr uint32_t kMagic = 0x4E67C5D4;
    static constexpr uint32_t kFlagPassword = 0x2;
    static constexpr uint32_t kFlagPartNumberLock = 0x4;
    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kReservedSize = 384;

    uint32_t magic = 0;
    uint32_t word4 = 0;
    int32_t hardwareFamily = 0;
    uint32_t word12 = 0;
    uint32_t flags = 0;
    unsigned char passwordBlock[kBlockSize] = {};
    unsigned char partNumberBlock[kBlockSize] = {};
    unsigned char reserved[kReservedSize] = {};
    int32_t count = 0;

    // From and to the kSize bytes of the file.
    static InstallPackageHeader FromBytes(const unsigned char* bytes);
    void ToBytes(unsigned char* bytes) const;
};

}  // namespace Boot
