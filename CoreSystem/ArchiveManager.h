#pragma once
// Unpacks a gzip-compressed tar stream that lies somewhere inside a larger input stream (an
// install package, or an embedded image written to a file) straight onto the file system, block
// by block through libarchive. Start-up uses it for its embedded images, the file-tree installers
// for their components.
//
// Archive contents are outside input: every entry is checked first (ArchiveEntryCheck.h) and
// nothing is written, removed or linked outside the destination folder. A refused entry is
// reported on standard output and to the refusal callback when one is set, and skipped; the
// extraction goes on with the next one and counts as failed.
//
// Destinations are device paths; on the host they map into the device root.

#include "CRC32.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

struct archive;
struct archive_entry;

namespace CoreSystem {

class ArchiveEntryCheck;

class ArchiveManager {
public:
    static constexpr size_t kBlockSize = 4096;

    // total is the archive length, done the archive bytes handed to libarchive so far (both cut
    // to 32 bits).
    using ProgressCallback = void (*)(uint32_t total, uint32_t done, void* userData);
    using EntryCallback = void (*)(const char* path, void* userData);
    // An entry that is not written because it is refused: its name as stored and why.
    using RefusalCallback = void (*)(const char* path, const char* reason, void* userData);

    // The source stays the caller's; nobody else may read from it during Extract.
    ArchiveManager(std::istream& source, uint64_t startOffset, uint64_t length);
    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

    // Extracts every entry into the destination, a device folder ending in "/" (null: the names
    // as stored, below the device's "/"). The before-entry callback sees each name as stored, the
    // after-entry callback the device path of each entry written. Returns the running CRC-32 of
    // the archive bytes when crcEnabled, else 0; Succeeded() tells whether it all went well.
    uint32_t Extract(bool crcEnabled, const char* destination, ProgressCallback progress, EntryCallback beforeEntry,
                     EntryCallback afterEntry, void* userData);

    // Called, with Extract's user data, for each entry refused from then on (null: none).
    void SetRefusalCallback(RefusalCallback refusal) { refusal_ = refusal; }

    // True when the last Extract read the whole archive to its end and wrote every entry; false
    // after a damaged, truncated or unreadable stream, a refused entry or a failed write.
    bool Succeeded() const { return succeeded_; }

    // libarchive's read callbacks; the client data is the manager.
    static int ReadOpenCallback(struct archive* reader, void* clientData);
    static ssize_t ReadCallback(struct archive* reader, void* clientData, const void** block);
    static int ReadCloseCallback(struct archive* reader, void* clientData);

    // Reads up to bufferSize bytes of the first member stored under exactly memberName of an
    // archive file (any format and filter libarchive knows). Returns the bytes read, 0 when no
    // member matches, or a negative libarchive status.
    static int ReadEntry(const char* archivePath, const char* memberName, void* buffer, size_t bufferSize);

private:
    bool MakeWriter();
    void FreeWriter();
    bool ExtractEntry(const ArchiveEntryCheck& check, const std::string& shownPrefix,
                      const std::string& destinationHost);
    bool CopyData();

    unsigned char block_[kBlockSize];
    std::istream* source_;
    uint64_t startOffset_;
    uint64_t length_;
    uint64_t bytesLeft_;
    bool crcEnabled_;
    struct archive* reader_;
    struct archive* writer_;
    struct archive_entry* entry_;
    ProgressCallback progress_;
    EntryCallback beforeEntry_;
    EntryCallback afterEntry_;
    RefusalCallback refusal_;
    void* userData_;
    CRC32 checksum_;
    uint32_t runningCrc_;
    bool succeeded_;
};

}  // namespace CoreSystem
