/*
 * Converts the 664-byte package header between its little-endian file bytes and the struct.
 * Numeric words go through the byte-wise reader and writer, while the two 128-byte RSA blocks and
 * the 384 uninterpreted bytes are copied unchanged, so every byte is covered and a header read and
 * written back keeps its bytes.
 */
#include "bootloader/install/InstallPackageHeader.h"

#include "platform/LittleEndian.h"

#include <cstring>

namespace Boot {

namespace {

// Each part starts where the one before ends: 20 + 128 = 148, 148 + 128 = 276, 276 + 384 = 660,
// and the 4-byte count ends at kSize, 664.
constexpr size_t kPasswordOffset = 20;
constexpr size_t kPartNumberOffset = 148;
constexpr size_t kReservedOffset = 276;
constexpr size_t kCountOffset = 660;

}  // namespace

InstallPackageHeader InstallPackageHeader::FromBytes(const unsigned char* bytes)
{
    InstallPackageHeader header;
    header.magic = Platform::LittleEndian::Read32(bytes);
    header.word4 = Platform::LittleEndian::Read32(bytes + 4);
    header.hardwareFamily = static_cast<int32_t>(Platform::LittleEndian::Read32(bytes + 8));
    header.word12 = Platform::LittleEndian::Read32(bytes + 12);
    header.flags = Platform::LittleEndian::Read32(bytes + 16);
    std::memcpy(header.passwordBlock, bytes + kPasswordOffset, kBlockSize);
    std::memcpy(header.partNumberBlock, bytes + kPartNumberOffset, kBlockSize);
    std::memcpy(header.reserved, bytes + kReservedOffset, kReservedSize);
    // Read unsigned and cast, so a stored 0xFFFFFFFF comes out as -1; Load refuses counts below
    // zero.
    header.count = static_cast<int32_t>(Platform::LittleEndian::Read32(bytes + kCountOffset));
    return header;
}

void InstallPackageHeader::ToBytes(unsigned char* bytes) const
{
    Platform::LittleEndian::Write32(bytes, magic);
    Platform::LittleEndian::Write32(bytes + 4, word4);
    Platform::LittleEndian::Write32(bytes + 8, static_cast<uint32_t>(hardwareFamily));
    Platform::LittleEndian::Write32(bytes + 12, word12);
    Platform::LittleEndian::Write32(bytes + 16, flags);
    std::memcpy(bytes + kPasswordOffset, passwordBlock, kBlockSize);
    std::memcpy(bytes + kPartNumberOffset, partNumberBlock, kBlockSize);
    std::memcpy(bytes + kReservedOffset, reserved, kReservedSize);
    Platform::LittleEndian::Write32(bytes + kCountOffset, static_cast<uint32_t>(count));
}

}  // namespace Boot
