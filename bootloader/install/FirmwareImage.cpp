/*
 * Reads a component from the package into memory once, checks its CRC-32 on that copy, and hands
 * the same bytes to a driver in chunks or to a file. Read must come first. After any failed Read,
 * bytes_ is empty, so SendChunks then sends nothing.
 */
#include "bootloader/install/FirmwareImage.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/Utilities.h"
#include "platform/Devices.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace Boot {

FirmwareImage::Outcome FirmwareImage::Read(std::istream& stream, const InstallPackageEntry& entry)
{
    bytes_.clear();
    readCrc_ = 0;
    // Sizes that would not fit a size_t or a streamsize, and offsets beyond a streamoff, are
    // refused before the casts below could wrap them.
    if (entry.size > std::numeric_limits<size_t>::max() ||
        entry.size > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max()) ||
        entry.offset > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return Outcome::Unreadable;
    }
    try {
        bytes_.resize(static_cast<size_t>(entry.size));
    } catch (const std::bad_alloc&) {
        return Outcome::Unreadable;
    } catch (const std::length_error&) {
        return Outcome::Unreadable;
    }
    // Clearing drops any fail or eof state left by an earlier read; otherwise the seek would fail.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(entry.offset));
    if (!stream) {
        bytes_.clear();
        return Outcome::Unreadable;
    }
    if (!bytes_.empty()) {
        stream.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        if (stream.gcount() != static_cast<std::streamsize>(bytes_.size())) {
            bytes_.clear();
            return Outcome::Unreadable;
        }
    }
    // The package was checked before any installer ran, but it may have changed since (a file
    // rewritten in place, a stick that reads otherwise the second time): the copy that is handed
    // on is checked again.
    const CoreSystem::CRC32 crc;
    readCrc_ = crc.Compute(crc.StartValue(), bytes_.data(), bytes_.size());
    if (readCrc_ != entry.crc) {
        bytes_.clear();
        return Outcome::NotChecked;
    }
    return Outcome::Read;
}

int FirmwareImage::SendChunks(int descriptor, size_t& refusedChunk)
{
    for (size_t offset = 0, number = 0; offset < bytes_.size(); offset += kChunkSize, ++number) {
        // For a 2500-byte image this gives chunks 0 and 1 of 1024 bytes each, then chunk 2 of 452
        // bytes.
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
