/*
 * Converts one 32-byte component entry between its little-endian file bytes and the struct, field
 * by field at fixed offsets. Both directions use the same offsets, so an entry read and written
 * back gives the same 32 bytes.
 */
#include "bootloader/install/InstallPackageEntry.h"

#include "platform/LittleEndian.h"

namespace Boot {

InstallPackageEntry InstallPackageEntry::FromBytes(const unsigned char* bytes)
{
    InstallPackageEntry entry;
    entry.type = static_cast<int32_t>(Platform::LittleEndian::Read32(bytes));
    entry.version = static_cast<int32_t>(Platform::LittleEndian::Read32(bytes + 4));
    entry.dataType = Platform::LittleEndian::Read32(bytes + 8);
    // Size at 12 and offset at 20 lie off 8-byte boundaries; the byte-wise reader takes them from
    // any position.
    entry.size = Platform::LittleEndian::Read64(bytes + 12);
    entry.offset = Platform::LittleEndian::Read64(bytes + 20);
    entry.crc = Platform::LittleEndian::Read32(bytes + 28);
    return entry;
}

void InstallPackageEntry::ToBytes(unsigned char* bytes) const
{
    Platform::LittleEndian::Write32(bytes, static_cast<uint32_t>(type));
    Platform::LittleEndian::Write32(bytes + 4, static_cast<uint32_t>(version));
    Platform::LittleEndian::Write32(bytes + 8, dataType);
    Platform::LittleEndian::Write64(bytes + 12, size);
    Platform::LittleEndian::Write64(bytes + 20, offset);
    Platform::LittleEndian::Write32(bytes + 28, crc);
}

}  // namespace Boot
