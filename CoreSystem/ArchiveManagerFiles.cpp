// The regular files of an archive, written by the extraction itself rather than by libarchive's
// disk writer: for a file the two make the same (the entry's permissions less the umask, or the
// final mode; the entry's times; the data where its blocks belong and the size its header claims),
// but the disk writer asks the process's umask twice and checks the descriptor's close-on-exec
// flag for every entry, where this asks the umask once per extraction. Folders, links and hard
// links still go through the disk writer.

#include "CoreSystem/ArchiveManager.h"

#include "CoreSystem/ArchiveErrorTexts.h"
#include "CoreSystem/BackgroundSync.h"
#include "CoreSystem/FileHandles.h"

#include "platform/DeviceFiles.h"
#include "platform/WriteLoop.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

namespace CoreSystem {

namespace Files = Platform::DeviceFiles;

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::string SystemText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Whether the offset fits the file calls' off_t (32 bits on some builds).
bool FitsOffset(uint64_t offset) { return offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()); }

}  // namespace

mode_t ArchiveManager::CreationMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int ArchiveManager::CreateFile(const std::string& devicePath, mode_t mode) const
{
    int descriptor = Files::Open(devicePath, kCreateFlags, mode);
    if (descriptor >= 0 || (errno != EEXIST && errno != ENOENT)) {
        return descriptor;
    }
    if (errno == EEXIST) {
        // Something the clearing before could not take away, or that came since: the entry
        // replaces it, as the disk writer's entries do.
        if (Files::Remove(devicePath) != 0) {
            errno = EEXIST;
            return -1;
        }
        return Files::Open(devicePath, kCreateFlags, mode);
    }
    // Folders on the way are missing: make them as the disk writer does (0777 less the umask).
    for (size_t slash = 1; (slash = devicePath.find('/', slash)) != std::string::npos; ++slash) {
        const std::string folder = devicePath.substr(0, slash);
        if (Files::MakeFolder(folder, 0777) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return Files::Open(devicePath, kCreateFlags, mode);
}

bool ArchiveManager::WriteRegularFile(const std::string& devicePath, bool finalMode, std::string& reason)
{
    const mode_t wanted = finalMode ? finalMode_ : static_cast<mode_t>(archive_entry_perm(entry_) & 0777);
    DescriptorHandle file(CreateFile(devicePath, wanted & 0777));
    const int descriptor = file.get();
    if (descriptor < 0) {
        reason = SystemText("Can't create '" + devicePath + "'");
        std::cout << "archive_write_header() - " << reason << "\n" << std::flush;
        return false;
    }
    uint64_t position = 0;
    bool written = CopyData([&](const void* data, size_t size, uint64_t at) {
        bool ok = FitsOffset(at + size);
        if (!ok) {
            errno = EFBIG;
        } else if (at == position) {
            ok = Files::WriteAll(descriptor, data, size) == size;
        } else {
            // After a hole of a sparse entry.
            const char* start = static_cast<const char*>(data);
            const auto writeAt = [&](int to, const void* bytes, size_t length) {
                return Files::WriteAt(to, bytes, length,
                                      static_cast<off_t>(at + static_cast<uint64_t>(static_cast<const char*>(bytes) - start)));
            };
            ok = Platform::WriteAllWith(writeAt, descriptor, data, size) == size;
        }
        if (!ok) {
            failureText_ = SystemText("Write failed");
            std::cout << "archive_write_data_block() - " << failureText_ << "\n" << std::flush;
            return false;
        }
        position = at + size;
        return true;
    });
    if (!written) {
        reason = failureText_;
    }
    // A file whose data ends in a hole still gets the size its header claims; one whose data
    // failed never does (a truncated entry of a header claiming 32 GiB would leave 32 GiB on a
    // flash that has no holes).
    const bool sized = archive_entry_size_is_set(entry_);
    const uint64_t claimed = sized ? static_cast<uint64_t>(archive_entry_size(entry_)) : 0;
    if (written && sized && dataEnd_ < claimed) {
        if (!FitsOffset(claimed)) {
            errno = EFBIG;
            written = false;
        } else {
            written = Files::Truncate(devicePath, static_cast<off_t>(claimed)) == 0;
        }
        if (!written) {
            reason = SystemText("Write failed");
        }
    }
    if (written && finalMode && (wanted & ~creationMask_) != wanted &&
        Files::ChangeModeOf(descriptor, wanted) != 0) {  // what the umask took off
        reason = SystemText("Can't set permissions of '" + devicePath + "'");
        written = false;
    }
    if (written) {
        struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        if (archive_entry_atime_is_set(entry_)) {
            times[0].tv_sec = archive_entry_atime(entry_);
            times[0].tv_nsec = archive_entry_atime_nsec(entry_);
        }
        if (archive_entry_mtime_is_set(entry_)) {
            times[1].tv_sec = archive_entry_mtime(entry_);
            times[1].tv_nsec = archive_entry_mtime_nsec(entry_);
        }
        if (Files::SetTimesOf(descriptor, times) != 0) {
            // A file whose times are not the archive's is not the file the archive holds.
            reason = SystemText("Can't restore time of '" + devicePath + "'");
            written = false;
        }
    }
    if (file.Close() != 0 && written) {
        reason = SystemText("Write failed");
        written = false;
    }
    if (!written) {
        Files::Unlink(devicePath);  // half a file is no file
    }
    return written;
}

}  // namespace CoreSystem
