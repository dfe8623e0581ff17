#include "bootloader/install/InstallPackageEntry.h"

#include "CoreSystem/LittleEndian.h"

namespace Boot {

InstallPackageEntry InstallPackageEntry::FromBytes(const unsigned char* bytes)
{
    InstallPackageEntry entry;
    entry.type = static_cast<int32_t>(CoreSystem::LittleEndian::Read32(bytes));
    entry.version = static_cast<int32_t>(CoreSystem::LittleEndian::Read32(bytes + 4));
    entry.dataType = CoreSystem::LittleEndian::Read32(bytes + 8);
    entry.size = CoreSystem::LittleEndian::Read64(bytes + 12);
    entry.offset = CoreSystem::LittleEndian::Read64(bytes + 20);
    entry.crc = CoreSystem::LittleEndian::Read32(bytes + 28);
    return entry;
}

void InstallPackageEntry::ToBytes(unsigned char* bytes) const
{
    CoreSystem::LittleEndian::Write32(bytes, static_cast<uint32_t>(type));
    CoreSystem::LittleEndian::Write32(bytes + 4, static_cast<uint32_t>(version));
    CoreSystem::LittleEndian::Write32(bytes + 8, dataType);
    CoreSystem::LittleEndian::Write64(bytes + 12, size);
    CoreSystem::LittleEndian::Write64(bytes + 20, offset);
    CoreSystem::LittleEndian::Write32(bytes + 28, crc);
}

}  // namespace Boot
