#pragma once
// Owning handles of open files and devices: each closes what it holds when it goes, on every way
// out of a function. Use these rather than a closer of one's own; the OpenSSL objects have theirs
// in OpenSslHandles.h.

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

// Which family of calls opened a descriptor, and so which one closes it: the device file calls
// (Platform::DeviceFiles::Open, or a host call such as pipe() or shm_open()), or the device calls
// of Platform::Open, which reach a simulated device behind its node as well as a file.
enum class DescriptorFamily { File, Device };

// One descriptor, closed by its family's close call when the owner goes, on every way out of a
// function: the only place a descriptor is closed. Move it to hand the descriptor on; release()
// gives it up without closing.
template <DescriptorFamily family>
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    // Takes a descriptor as open() and its kin return it: a negative one is held as none.
    explicit OwnedDescriptor(int descriptor) noexcept : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    ~OwnedDescriptor() { reset(); }

    OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ >= 0; }

    int release() noexcept
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

    // Closes what it holds (if anything) and takes the new descriptor; the close's result is
    // dropped.
    void reset(int descriptor = -1) noexcept;
    // Closes what it holds now, for a caller to whom the result matters (a file written and then
    // closed): 0, or -1 with errno set, as close(2) answers; -1 with EBADF when it held none. It
    // holds none afterwards, whatever the result.
    int Close() noexcept;

private:
    int descriptor_ = -1;
};

// Both are built once, beside the close calls (FileHandles.cpp), so that no other object refers
// to a close call of its own.
extern template class OwnedDescriptor<DescriptorFamily::File>;
extern template class OwnedDescriptor<DescriptorFamily::Device>;

// A descriptor of the device file calls (closed through them, which then forget it).
using DescriptorHandle = OwnedDescriptor<DescriptorFamily::File>;
// A descriptor from Platform::Open (closed with Platform::Close): a driver's node, a bus.
using DeviceHandle = OwnedDescriptor<DescriptorFamily::Device>;

// What OpenRegularFile does with a symbolic link at the path's last step.
enum class LinkAtPath { Follow, Refuse };

// Opens the file at a device path (mapped into the device root) for reading, as
// Platform::DeviceFiles::OpenRegular opens: the open does not wait, so a named pipe standing at
// the path cannot hold it (the reads that follow wait as usual), and anything but a regular file
// is refused with a line that names it. None when the path does not open, or stands on anything
// but a regular file; notRegular (when given) tells the second case from the first. size (when
// given) gets the file's length.
DescriptorHandle OpenRegularFile(const std::string& devicePath, LinkAtPath links, off_t* size = nullptr,
                                 bool* notRegular = nullptr);

}  // namespace CoreSystem
