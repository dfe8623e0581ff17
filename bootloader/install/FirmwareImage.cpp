#include "FirmwareImage.h"

#include "platform/DeviceRoot.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

namespace Boot {

bool FirmwareImage::Read(std::istream& stream, const InstallPackageEntry& entry)
{
    bytes_.clear();
    if (entry.size > std::numeric_limits<size_t>::max() ||
        entry.size > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max()) ||
        entry.offset > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return false;
    }
    try {
        bytes_.resize(static_cast<size_t>(entry.size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(entry.offset));
    if (!stream) {
        bytes_.clear();
        return false;
    }
    if (!bytes_.empty()) {
        stream.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        if (stream.gcount() != static_cast<std::streamsize>(bytes_.size())) {
            bytes_.clear();
            return false;
        }
    }
    return true;
}

int FirmwareImage::SendChunks(int descriptor, size_t& refusedChunk)
{
    for (size_t offset = 0, number = 0; offset < bytes_.size(); offset += kChunkSize, ++number) {
        size_t length = std::min(kChunkSize, bytes_.size() - offset);
        int result = Platform::Devctl(descriptor, static_cast<int>(kNextChunk), bytes_.data() + offset, length, nullptr);
        if (result != 0) {
            refusedChunk = number;
            return result;
        }
    }
    return 0;
}

bool FirmwareImage::WriteFile(const std::string& devicePath, mode_t mode) const
{
    static std::atomic<unsigned> counter{0};
    const std::string target = Platform::MapPath(devicePath);
    const std::string::size_type slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    // A fresh name beside the target, made by this call alone: O_EXCL with O_NOFOLLOW never
    // opens anything that stood there before.
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = folder + "/." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (descriptor < 0) {
        return false;
    }
    bool written = true;
    for (size_t offset = 0; offset < bytes_.size();) {
        ssize_t n = ::write(descriptor, bytes_.data() + offset, bytes_.size() - offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        offset += static_cast<size_t>(n);
    }
    written = ::fsync(descriptor) == 0 && written;
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace Boot
