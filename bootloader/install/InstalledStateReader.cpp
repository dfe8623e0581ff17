// Reading the installed-state file ("installed" followed by ".ov1" in the base folder): the header
// of the package installed last (its count holding the number of records), one 32-byte record
// per component type (type, version word, zeros) and that package's signature block.

#include "bootloader/install/InstallPackage.h"

#include "CoreSystem/FileHandles.h"
#include "platform/DeviceFiles.h"
#include "platform/LittleEndian.h"

#include <cstdio>

namespace Boot {

namespace {

constexpr size_t kRecordSize = 32;

}  // namespace

void InstallPackage::ReadInstalledState(const std::string& path, std::map<int, int>& installed)
{
    const CoreSystem::StreamHandle file(Platform::DeviceFiles::OpenStream(path, "rb"));
    if (!file) {
        return;
    }
    unsigned char raw[InstallPackageHeader::kSize];
    if (std::fread(raw, 1, sizeof raw, file.get()) != sizeof raw) {
        return;
    }
    InstallPackageHeader scratch = InstallPackageHeader::FromBytes(raw);
    if (scratch.magic == 0 || scratch.count <= 0) {
        return;
    }
    for (int32_t i = 0; i < scratch.count; ++i) {
        unsigned char record[kRecordSize];
        if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) {
            installed.clear();
            return;
        }
        installed[static_cast<int>(Platform::LittleEndian::Read32(record))] = static_cast<int>(
            Platform::LittleEndian::Read32(record + 4));
    }
}

}  // namespace Boot
