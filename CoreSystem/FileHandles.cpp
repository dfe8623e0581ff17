// Closing owned descriptors, and opening files for reading that must be regular files.

#include "CoreSystem/FileHandles.h"

#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace CoreSystem {

namespace {

int CloseCall(DescriptorFamily family, int descriptor)
{
    return family == DescriptorFamily::File ? Platform::DeviceFiles::Close(descriptor) : Platform::Close(descriptor);
}

}  // namespace

template <DescriptorFamily family>
void OwnedDescriptor<family>::reset(int descriptor) noexcept
{
    if (descriptor_ >= 0) {
        CloseCall(family, descriptor_);
    }
    descriptor_ = descriptor < 0 ? -1 : descriptor;
}

template <DescriptorFamily family>
int OwnedDescriptor<family>::Close() noexcept
{
    const int descriptor = release();
    if (descriptor < 0) {
        // Gives an empty handle's Close the same answer close(2) gives on a bad descriptor, so
        // callers test errno in one way.
        errno = EBADF;
        return -1;
    }
    return CloseCall(family, descriptor);
}

// Explicit instantiations matching the header's extern declarations: other files that use either
// handle link against these, so removing them leaves reset and Close undefined.
template class OwnedDescriptor<DescriptorFamily::File>;
template class OwnedDescriptor<DescriptorFamily::Device>;

DescriptorHandle OpenRegularFile(const std::string& devicePath, LinkAtPath links, off_t* size, bool* notRegular)
{
    // With Refuse, O_NOFOLLOW makes a symbolic link at the last step fail to open; O_CLOEXEC keeps
    // the descriptor from children started by exec.
    const int flags = O_RDONLY | O_CLOEXEC | (links == LinkAtPath::Refuse ? O_NOFOLLOW : 0);
    struct stat info;
    DescriptorHandle file(Platform::DeviceFiles::OpenRegular(devicePath, flags, 0, &info, notRegular));
    // size is written only when the file opened; otherwise it keeps the caller's value.
    if (file && size) {
        *size = info.st_size;
    }
    return file;
}

}  // namespace CoreSystem
