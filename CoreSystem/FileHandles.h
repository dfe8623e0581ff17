#pragma once
// Owning handles of open files: each closes its file when it goes, on every way out of a
// function. Use these rather than a closer of one's own; the OpenSSL objects have theirs in
// OpenSslHandles.h.

#include "platform/DeviceFiles.h"

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace CoreSystem {

// A C stream from fopen() or fdopen().
struct StreamClose {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using StreamHandle = std::unique_ptr<std::FILE, StreamClose>;

// One file descriptor (closed through the device file calls, which then forget it). Move it to hand the descriptor on; release() gives it up without closing.
class DescriptorHandle {
public:
    DescriptorHandle() = default;
    // Takes a descriptor as open() and its kin return it: a negative one is held as none.
    explicit DescriptorHandle(int descriptor) noexcept : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    ~DescriptorHandle() { reset(); }

    DescriptorHandle(DescriptorHandle&& other) noexcept : descriptor_(other.release()) {}
    DescriptorHandle& operator=(DescriptorHandle&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    DescriptorHandle(const DescriptorHandle&) = delete;
    DescriptorHandle& operator=(const DescriptorHandle&) = delete;

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }

    int release() noexcept
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

    // Closes what it holds (if anything) and takes the new descriptor.
    void reset(int descriptor = -1) noexcept
    {
        if (descriptor_ >= 0) {
            Platform::DeviceFiles::Close(descriptor_);
        }
        descriptor_ = descriptor < 0 ? -1 : descriptor;
    }

private:
    int descriptor_ = -1;
};

// What OpenRegularFile does with a symbolic link at the path's last step.
enum class LinkAtPath { Follow, Refuse };

// Opens the file at a device path (mapped into the device root) for reading, and keeps it only
// when it is a regular file. The open does not wait, so a named pipe standing at the path cannot
// hold it; the reads that follow wait as usual. An interrupted open is tried again. None when
// the path does not open, or opens on anything but a regular file; notRegular (when given) tells
// the second case from the first. size (when given) gets the file's length.
DescriptorHandle OpenRegularFile(const std::string& devicePath, LinkAtPath links, off_t* size = nullptr,
                                 bool* notRegular = nullptr);

}  // namespace CoreSystem
