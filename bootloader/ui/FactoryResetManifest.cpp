// Reading an installed area's package manifest for the factory reset.

#include "bootloader/ui/FactoryResetUIState.h"

#include "platform/DeviceRoot.h"

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

#include <fstream>

namespace Boot {

bool FactoryResetUIState::ReadManifest(const std::string& path, std::vector<ManifestItem>& items)
{
    items.clear();
    std::ifstream input(Platform::MapPath(path), std::ios::in | std::ios::binary);
    if (!input) {
        return false;
    }
    ProtoBuffer::PackageManifest manifest;
    if (!manifest.ParseFromIstream(&input)) {
        return false;
    }
    items.reserve(static_cast<size_t>(manifest.filelist_size()));
    for (const ProtoBuffer::PackageManifestItem& item : manifest.filelist()) {
        items.push_back(ManifestItem{item.filepathname(), item.md5hash()});
    }
    return true;
}

}  // namespace Boot
