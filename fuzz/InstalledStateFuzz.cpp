// The installed-state file ("installed.ov1" in the base folder) as the install driver reads it at
// start: the header of the package installed last, one record per component type.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/InstallPackage.h"
#include "platform/DeviceRoot.h"
#include "platform/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

const char kStatePath[] = "/fs/etfs/installed.ov1";
constexpr size_t kRecordSize = 32;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("installed_state");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteHostFile(Platform::MapPath(kStatePath), data, size);

    // The driver's way: the map read when the package object is made.
    Boot::InstallPackage package(kStatePath);
    const std::map<int, int>& installed = package.Installed();

    // No more records than the header counts and the file holds, and none when it holds fewer.
    if (!installed.empty()) {
        const size_t records = (size - Boot::InstallPackageHeader::kSize) / kRecordSize;
        const int32_t count = static_cast<int32_t>(Platform::LittleEndian::Read32(data + 660));
        if (size < Boot::InstallPackageHeader::kSize || count <= 0 || static_cast<size_t>(count) > records ||
            installed.size() > static_cast<size_t>(count)) {
            Fuzz::Finding(std::to_string(installed.size()) + " records read from a file of " + std::to_string(size) +
                          " bytes");
        }
    }

    // Read into a map that holds records already: a file cut short empties it, an unreadable one
    // leaves it.
    std::map<int, int> kept = {{99, 1}};
    Boot::InstallPackage::ReadInstalledState(kStatePath, kept);
    return 0;
}
