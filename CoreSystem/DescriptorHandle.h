#pragma once
// The owner of one open file descriptor: it closes the descriptor when it goes, on every way out
// of a function. Move it to hand the descriptor on; release() gives it up without closing.

#include <unistd.h>

namespace CoreSystem {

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
            ::close(descriptor_);
        }
        descriptor_ = descriptor < 0 ? -1 : descriptor;
    }

    // Closes now and gives close()'s result (0 with nothing held), for a caller that must learn
    // whether what it wrote reached the file.
    int Close() noexcept
    {
        const int descriptor = release();
        return descriptor < 0 ? 0 : ::close(descriptor);
    }

private:
    int descriptor_ = -1;
};

}  // namespace CoreSystem
