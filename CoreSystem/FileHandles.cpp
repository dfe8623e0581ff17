// Opening files for reading that must be regular files.

#include "CoreSystem/FileHandles.h"

#include "platform/DeviceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace CoreSystem {

DescriptorHandle OpenRegularFile(const std::string& devicePath, LinkAtPath links, off_t* size, bool* notRegular)
{
    if (notRegular) {
        *notRegular = false;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == LinkAtPath::Refuse ? O_NOFOLLOW : 0);
    int opened;
    do {
        opened = Platform::DeviceFiles::Open(devicePath, flags);
    } while (opened < 0 && errno == EINTR);
    DescriptorHandle file(opened);
    if (!file) {
        return file;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (notRegular) {
            *notRegular = true;
        }
        return DescriptorHandle();
    }
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        return DescriptorHandle();
    }
    if (size) {
        *size = info.st_size;
    }
    return file;
}

}  // namespace CoreSystem
