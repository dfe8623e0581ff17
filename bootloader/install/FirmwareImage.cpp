#include "bootloader/install/FirmwareImage.h"

#include "CoreSystem/Utilities.h"
#include "platform/Devices.h"

#include <algorithm>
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
    return CoreSystem::Utilities::ReplaceFile(devicePath, bytes_.data(), bytes_.size(), mode);
}

}  // namespace Boot
