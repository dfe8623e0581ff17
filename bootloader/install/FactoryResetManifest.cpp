// Reading an installed area's package manifest for the factory reset.

#include "bootloader/install/FactoryReset.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

namespace Boot {
namespace FactoryReset {

bool ReadManifest(const std::string& path, std::vector<ManifestItem>& items)
{
    items.clear();
    // Opened without waiting, so that a named pipe standing in the manifest's place cannot hold
    // the reset; anything but a regular file is no manifest.
    const CoreSystem::DescriptorHandle file = CoreSystem::OpenRegularFile(path, CoreSystem::LinkAtPath::Follow);
    ProtoBuffer::PackageManifest manifest;
    if (!file || !manifest.ParseFromFileDescriptor(file.get())) {
        return false;
    }
    items.reserve(static_cast<size_t>(manifest.filelist_size()));
    for (const ProtoBuffer::PackageManifestItem& item : manifest.filelist()) {
        items.push_back(ManifestItem{item.filepathname(), item.md5hash()});
    }
    return true;
}

}  // namespace FactoryReset
}  // namespace Boot
