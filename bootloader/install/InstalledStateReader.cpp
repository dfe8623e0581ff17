// Reading the installed-state file ("installed" followed by ".ov1" in the base folder): the header
// of the package installed last (its count holding the number of records), one 32-byte record
// per component type (type, version word, zeros) and that package's signature block.

#include "bootloader/install/InstallPackage.h"

#include "CoreSystem/LittleEndian.h"
#include "platform/DeviceRoot.h"

namespace Boot {

namespace {

constexpr size_t kRecordSize = 32;

}  // namespace

void InstallPackage::ReadInstalledState(const std::string& path, std::map<int, int>& installed)
{
    std::ifstream file(Platform::MapPath(path), std::ios::binary | std::ios::in);
    if (!file.is_open()) {
        return;
    }
    unsigned char raw[InstallPackageHeader::kSize];
    if (!file.read(reinterpret_cast<char*>(raw), sizeof raw)) {
        return;
    }
    InstallPackageHeader scratch = InstallPackageHeader::FromBytes(raw);
    if (scratch.magic == 0 || scratch.count <= 0) {
        return;
    }
    for (int32_t i = 0; i < scratch.count; ++i) {
        unsigned char record[kRecordSize];
        if (!file.read(reinterpret_cast<char*>(record), sizeof record)) {
            installed.clear();
            return;
        }
        installed[static_cast<int>(CoreSystem::LittleEndian::Read32(record))] = static_cast<int>(
            CoreSystem::LittleEndian::Read32(record + 4));
    }
}

}  // namespace Boot
