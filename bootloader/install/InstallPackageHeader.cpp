#include "bootloader/install/InstallPackageHeader.h"

#include "CoreSystem/LittleEndian.h"

#include <cstring>

namespace Boot {

namespace {

constexpr size_t kPasswordOffset = 20;
constexpr size_t kPartNumberOffset = 148;
constexpr size_t kReservedOffset = 276;
constexpr size_t kCountOffset = 660;

}  // namespace

InstallPackageHeader InstallPackageHeader::FromBytes(const unsigned char* bytes)
{
    InstallPackageHeader header;
    header.magic = CoreSystem::LittleEndian::Read32(bytes);
    header.word4 = CoreSystem::LittleEndian::Read32(bytes + 4);
    header.hardwareFamily = static_cast<int32_t>(CoreSystem::LittleEndian::Read32(bytes + 8));
    header.word12 = CoreSystem::LittleEndian::Read32(bytes + 12);
    header.flags = CoreSystem::LittleEndian::Read32(bytes + 16);
    std::memcpy(header.passwordBlock, bytes + kPasswordOffset, kBlockSize);
    std::memcpy(header.partNumberBlock, bytes + kPartNumberOffset, kBlockSize);
    std::memcpy(header.reserved, bytes + kReservedOffset, kReservedSize);
    header.count = static_cast<int32_t>(CoreSystem::LittleEndian::Read32(bytes + kCountOffset));
    return header;
}

void InstallPackageHeader::ToBytes(unsigned char* bytes) const
{
    CoreSystem::LittleEndian::Write32(bytes, magic);
    CoreSystem::LittleEndian::Write32(bytes + 4, word4);
    CoreSystem::LittleEndian::Write32(bytes + 8, static_cast<uint32_t>(hardwareFamily));
    CoreSystem::LittleEndian::Write32(bytes + 12, word12);
    CoreSystem::LittleEndian::Write32(bytes + 16, flags);
    std::memcpy(bytes + kPasswordOffset, passwordBlock, kBlockSize);
    std::memcpy(bytes + kPartNumberOffset, partNumberBlock, kBlockSize);
    std::memcpy(bytes + kReservedOffset, reserved, kReservedSize);
    CoreSystem::LittleEndian::Write32(bytes + kCountOffset, static_cast<uint32_t>(count));
}

}  // namespace Boot
