// Reading an installed area's package manifest for the factory reset.

#include "bootloader/ui/FactoryResetUIState.h"

#include "platform/DeviceRoot.h"

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Boot {

bool FactoryResetUIState::ReadManifest(const std::string& path, std::vector<ManifestItem>& items)
{
    items.clear();
    // Opened without waiting, so that a named pipe standing in the manifest's place cannot hold
    // the reset; anything but a regular file is no manifest.
    const int descriptor = ::open(Platform::MapPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info;
    const int flags = ::fcntl(descriptor, F_GETFL);
    ProtoBuffer::PackageManifest manifest;
    const bool parsed = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
                        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
                        manifest.ParseFromFileDescriptor(descriptor);
    ::close(descriptor);
    if (!parsed) {
        return false;
    }
    items.reserve(static_cast<size_t>(manifest.filelist_size()));
    for (const ProtoBuffer::PackageManifestItem& item : manifest.filelist()) {
        items.push_back(ManifestItem{item.filepathname(), item.md5hash()});
    }
    return true;
}

}  // namespace Boot
