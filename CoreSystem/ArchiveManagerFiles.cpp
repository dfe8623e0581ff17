// The entries of an archive, written by the extraction itself through the device file calls
// rather than by libarchive's disk writer, so that every path they touch is resolved beneath the
// device root. They come out as the disk writer makes them: a file with the entry's permissions
// less the umask (or the final mode), the entry's times, the data where its blocks belong and the
// size its header claims; a folder likewise, its mode and times given once everything inside it is
// written; a symbolic link with its target; a hard link to a file the extraction wrote before.
// The umask is read once per extraction.

#include "CoreSystem/ArchiveManager.h"

#include "CoreSystem/ArchiveEntryCheck.h"
#include "CoreSystem/ArchiveErrorTexts.h"
#include "CoreSystem/BackgroundSync.h"
#include "CoreSystem/FileHandles.h"

#include "platform/DeviceFiles.h"
#include "platform/WriteLoop.h"
#include "platform/PrintableText.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

namespace CoreSystem {

namespace Files = Platform::DeviceFiles;

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Whether the offset fits the file calls' off_t (32 bits on some builds).
bool FitsOffset(uint64_t offset) { return offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()); }

// The entry's times as the disk writer restores them (now for what the entry does not hold).
void EntryTimes(struct archive_entry* entry, struct timespec times[2])
{
    times[0] = {0, UTIME_NOW};
    times[1] = {0, UTIME_NOW};
    if (archive_entry_atime_is_set(entry)) {
        times[0].tv_sec = archive_entry_atime(entry);
        times[0].tv_nsec = archive_entry_atime_nsec(entry);
    }
    if (archive_entry_mtime_is_set(entry)) {
        times[1].tv_sec = archive_entry_mtime(entry);
        times[1].tv_nsec = archive_entry_mtime_nsec(entry);
    }
}

}  // namespace

std::string ArchiveManager::FailureOf(const std::string& what)
{
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
        fullError_ = error;  // no inode or block left: nothing further can be written either
    }
    errno = error;
    return what + ": " + std::strerror(error);
}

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
    if (!MakeFoldersOnTheWay(devicePath)) {
        return -1;
    }
    return Files::Open(devicePath, kCreateFlags, mode);
}

bool ArchiveManager::MakeFoldersOnTheWay(const std::string& devicePath)
{
    // As the disk writer makes them: 0777 less the umask.
    for (size_t slash = 1; (slash = devicePath.find('/', slash)) != std::string::npos; ++slash) {
        const std::string folder = devicePath.substr(0, slash);
        if (Files::MakeFolder(folder, 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool ArchiveManager::SpaceFor(const std::string& devicePath, uint64_t size, std::string& reason)
{
    if (size == 0) {
        return true;
    }
    if (!spaceKnown_ || size > freeSpace_) {
        uint64_t free = 0;
        if (Files::FreeSpace(destinationDevice_, free) != 0) {
            return true;  // nothing to go by: the writes will tell
        }
        spaceKnown_ = true;
        freeSpace_ = free;
    }
    if (size > freeSpace_) {
        reason = "not enough space for " + devicePath + ": " + std::to_string(size);
        std::cout << "archive: " << Platform::PrintableText(reason) << "\n" << std::flush;
        return false;
    }
    freeSpace_ -= size;
    return true;
}

bool ArchiveManager::WriteRegularFile(const std::string& devicePath, bool finalMode, std::string& reason)
{
    const mode_t wanted = finalMode ? finalMode_ : static_cast<mode_t>(archive_entry_perm(entry_) & 0777);
    // The flash has no holes: a file takes all the size its header claims.
    const bool sized = archive_entry_size_is_set(entry_);
    const uint64_t claimed = sized ? static_cast<uint64_t>(archive_entry_size(entry_)) : 0;
    if (!SpaceFor(devicePath, claimed, reason)) {
        return false;
    }
    DescriptorHandle file(CreateFile(devicePath, wanted & 0777));
    const int descriptor = file.get();
    if (descriptor < 0) {
        reason = FailureOf("Can't create '" + devicePath + "'");
        std::cout << "archive_write_header() - " << Platform::PrintableText(reason) << "\n" << std::flush;
        return false;
    }
    // Where write() puts the next bytes: the descriptor's offset, which only write() moves (the
    // data after a hole of a sparse entry goes with pwrite(), at its own offset).
    uint64_t position = 0;
    // A small file goes out in one write: the blocks its data comes in (the decoder's block ends
    // fall anywhere in it) are gathered first, and the file is written once they are all there.
    // A file whose data comes in one block is written from that block, without a copy.
    const bool gather = sized && claimed > 0 && claimed <= kWholeFileSize;
    if (gather && !wholeFile_) {
        wholeFile_.reset(new unsigned char[kWholeFileSize]);
    }
    size_t held = 0;  // gathered bytes, which belong at position
    const auto writeHeld = [&]() {
        const bool ok = held == 0 || Files::WriteAll(descriptor, wholeFile_.get(), held) == held;
        position += held;
        held = 0;
        return ok;
    };
    bool written = CopyData([&](const void* data, size_t size, uint64_t at) {
        bool ok = FitsOffset(at + size) && (!sized || (at <= claimed && size <= claimed - at));
        if (!ok) {
            errno = EFBIG;  // beyond what the file can be, or than its header claims (a sparse map may say more)
        } else if (gather && at == position + held && (held > 0 || size < claimed)) {
            std::memcpy(wholeFile_.get() + held, data, size);
            held += size;
            ok = at + size < claimed || writeHeld();
        } else if (at == position && held == 0) {
            ok = Files::WriteAll(descriptor, data, size) == size;
            position += size;
        } else if (!writeHeld()) {
            ok = false;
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
            failureText_ = FailureOf("Write failed");
            std::cout << "archive_write_data_block() - " << Platform::PrintableText(failureText_) << "\n" << std::flush;
            return false;
        }
        return true;
    });
    // What a file that ends in a hole gathered before it.
    if (written && !writeHeld()) {
        failureText_ = FailureOf("Write failed");
        std::cout << "archive_write_data_block() - " << Platform::PrintableText(failureText_) << "\n" << std::flush;
        written = false;
    }
    if (!written) {
        reason = failureText_;
    }
    // A file whose data ends in a hole still gets the size its header claims; one whose data
    // failed never does (a truncated entry of a header claiming 32 GiB would leave 32 GiB on a
    // flash that has no holes).
    if (written && sized && dataEnd_ < claimed) {
        if (!FitsOffset(claimed)) {
            errno = EFBIG;
            written = false;
        } else {
            written = Files::Truncate(devicePath, static_cast<off_t>(claimed)) == 0;
        }
        if (!written) {
            reason = FailureOf("Write failed");
        }
    }
    if (written && finalMode && (wanted & ~creationMask_) != wanted &&
        Files::ChangeModeOf(descriptor, wanted) != 0) {  // what the umask took off
        reason = FailureOf("Can't set permissions of '" + devicePath + "'");
        written = false;
    }
    if (written) {
        struct timespec times[2];
        EntryTimes(entry_, times);
        if (Files::SetTimesOf(descriptor, times) != 0) {
            // A file whose times are not the archive's is not the file the archive holds.
            reason = FailureOf("Can't restore time of '" + devicePath + "'");
            written = false;
        }
    }
    if (file.Close() != 0 && written) {
        reason = FailureOf("Write failed");
        written = false;
    }
    if (!written) {
        Files::Unlink(devicePath);  // half a file is no file
    }
    return written;
}


bool ArchiveManager::WriteFolder(const std::string& devicePath, bool finalMode, std::string& reason)
{
    // Made open to its owner, so that its entries can be written; its own mode comes at the end:
    // the final mode as it is, or the entry's less the umask, as the disk writer gives it.
    const mode_t entryMode = static_cast<mode_t>(archive_entry_perm(entry_) & 0777);
    FolderFinish finish{devicePath, true, finalMode ? finalMode_ : entryMode & ~creationMask_, {}};
    EntryTimes(entry_, finish.times);
    if (!MakeFoldersOnTheWay(devicePath) || Files::MakeFolder(devicePath, 0700 | entryMode) != 0) {
        struct stat info;
        if (errno != EEXIST || Files::Lstat(devicePath, info) != 0 || !S_ISDIR(info.st_mode)) {
            reason = FailureOf("Can't create '" + devicePath + "'");
            std::cout << "archive_write_header() - " << Platform::PrintableText(reason) << "\n" << std::flush;
            return false;
        }
        finish.setMode = finalMode;  // a folder that stood keeps its mode, but for the final one
    }
    folderFinishes_.push_back(finish);
    return true;
}

bool ArchiveManager::FinishFolders()
{
    bool ok = true;
    // The deepest first: giving a folder its times is no change to the folder above it.
    std::sort(folderFinishes_.begin(), folderFinishes_.end(),
              [](const FolderFinish& a, const FolderFinish& b) { return a.devicePath > b.devicePath; });
    for (const FolderFinish& finish : folderFinishes_) {
        const DescriptorHandle folder(Files::Open(finish.devicePath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            continue;  // replaced by a later entry
        }
        std::string text;
        if (finish.setMode && Files::ChangeModeOf(folder.get(), finish.mode) != 0) {
            text = FailureOf("Can't set permissions of '" + finish.devicePath + "'");
        } else if (Files::SetTimesOf(folder.get(), finish.times) != 0) {
            text = FailureOf("Can't restore time of '" + finish.devicePath + "'");
        }
        if (!text.empty()) {
            // A folder left at another mode or time is not the folder the archive holds.
            std::cout << "archive: " << Platform::PrintableText(text) << "\n" << std::flush;
            ReportFailure("", text);
            ok = false;
        }
    }
    folderFinishes_.clear();
    return ok;
}

bool ArchiveManager::WriteSymbolicLink(const ArchiveEntryCheck& check, const std::string& stored,
                                       const std::string& devicePath, std::string& reason)
{
    const char* target = archive_entry_symlink(entry_);
    const std::string linkTarget = check.SymbolicLinkTarget(stored, target ? target : "");
    if (!MakeFoldersOnTheWay(devicePath) || Files::Link(linkTarget, devicePath) != 0) {
        reason = FailureOf("Can't create '" + devicePath + "'");
        std::cout << "archive_write_header() - " << Platform::PrintableText(reason) << "\n" << std::flush;
        return false;
    }
    return true;
}

bool ArchiveManager::WriteHardLink(const std::string& cleanTarget, const std::string& devicePath, bool finalMode,
                                   std::string& reason)
{
    // The entry's data, if it holds any, is not written: it names a file written before, whose
    // data that was.
    const std::string targetPath = destinationDevice_ + cleanTarget;
    if (!MakeFoldersOnTheWay(devicePath) || Files::HardLink(targetPath, devicePath) != 0) {
        reason = FailureOf("Can't create '" + devicePath + "'");
        std::cout << "archive_write_header() - " << Platform::PrintableText(reason) << "\n" << std::flush;
        return false;
    }
    if (finalMode && Files::ChangeModeOfEntry(devicePath, finalMode_) != 0) {
        reason = FailureOf("Can't set permissions of '" + devicePath + "'");
        return false;
    }
    return true;
}

}  // namespace CoreSystem
