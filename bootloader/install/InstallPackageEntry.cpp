#include "InstallPackageEntry.h"

#include "LittleEndian.h"

namespace Boot {

InstallPackageEntry InstallPackageEntry::FromBytes(const unsigned char* bytes)
{
    InstallPackageEntry entry;
    entry.type = static_cast<int32_t>(LittleEndian::Read32(bytes));
    entry.version = static_cast<int32_t>(LittleEndian::Read32(bytes + 4));
    entry.dataType = LittleEndian::Read32(bytes + 8);
    entry.size = LittleEndian::Read64(bytes + 12);
    entry.offset = LittleEndian::Read64(bytes + 20);
    entry.crc = LittleEndian::Read32(bytes + 28);
    return entry;
}

void InstallPackageEntry::ToBytes(unsigned char* bytes) const
{
    LittleEndian::Write32(bytes, static_cast<uint32_t>(type));
    LittleEndian::Write32(bytes + 4, static_cast<uint32_t>(version));
    LittleEndian::Write32(bytes + 8, dataType);
    LittleEndian::Write64(bytes + 12, size);
    LittleEndian::Write64(bytes + 20, offset);
    LittleEndian::Write32(bytes + 28, crc);
}

}  // namespace Boot
