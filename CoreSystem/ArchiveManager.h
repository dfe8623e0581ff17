#pragma once
// Unpacks a gzip-compressed tar stream that lies somewhere inside a larger input stream (an
// install package, or an embedded image written to a file) straight onto the file system, block
// by block through libarchive. Start-up uses it for its embedded images, the file-tree installers
// for their components.
//
// Archive contents are outside input: every entry is checked first (ArchiveEntryCheck.h) and
// nothing is written, removed or linked outside the destination folder. Every kind of entry is
// written by the extraction itself through the device file calls (which resolve each path beneath
// the device root, DeviceFiles.h); libarchive only reads. A regular file never grows past the
// size its header claims, and one that would not fit the free space of its file system fails
// before any of it is written. A hard link may name only a file the extraction wrote before. A refused entry is
// reported on standard output and to the refusal callback when one is set, and skipped; the
// extraction goes on with the next one and counts as failed. A file system that can take no more
// (no inode or no block left: ENOSPC, EDQUOT) ends the extraction at the first entry it fails,
// with one line that says so.
//
// Destinations are device paths; on the host they map into the device root.
//
// The gzip stream is decoded by our own reader (GzipReader: ISA-L's inflate where the build has
// it, zlib's otherwise) on a thread of its own, a few blocks ahead, and libarchive gets the tar
// stream. The reader takes what libarchive's gzip filter takes and fails where that filter fails,
// with the same texts; it also checks each member's trailer, which the filter does not. Bytes
// that do not start as a gzip stream go to libarchive as they are, which reads them as it always
// did. The compressed bytes are still read, counted and checked block by block as ReadCallback
// does it, with the progress callback on the caller's thread.

#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/CRC32.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

struct archive;
struct archive_entry;

namespace CoreSystem {

class ArchiveEntryCheck;
class BackgroundSync;
class GzipPipe;
class GzipReader;

class ArchiveManager {
public:
    static constexpr size_t kBlockSize = 4096;
    // A regular file up to this size is written in one write, whatever blocks its data came in.
    static constexpr size_t kWholeFileSize = 256 * 1024;

    // total is the archive length, done the archive bytes handed to libarchive so far (both cut
    // to 32 bits).
    using ProgressCallback = void (*)(uint32_t total, uint32_t done, void* userData);
    using EntryCallback = void (*)(const char* path, void* userData);
    // An entry that is not written because it is refused: its name as stored and why.
    using RefusalCallback = void (*)(const char* path, const char* reason, void* userData);

    // The source stays the caller's; nobody else may read from it during Extract.
    ArchiveManager(std::istream& source, uint64_t startOffset, uint64_t length);
    ~ArchiveManager();
    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

    // Extracts every entry into the destination, a device folder ending in "/" (null: the names
    // as stored, below the device's "/"). The before-entry callback sees each name as stored, the
    // after-entry callback the device path of each entry written. Returns the running CRC-32 of
    // the archive bytes when crcEnabled, else 0; Succeeded() tells whether it all went well.
    // The running CRC-32 (from the system's start value) is taken over the very bytes the
    // extraction reads from the source, as it reads them; when the extraction stops early, the
    // rest of the archive's bytes are still read for it, so that it covers the whole archive
    // whenever the source gives every byte (ReadWhole).
    uint32_t Extract(bool crcEnabled, const char* destination, ProgressCallback progress, EntryCallback beforeEntry,
                     EntryCallback afterEntry, void* userData);
    // True when the last Extract read every byte of the archive from the source: its running
    // CRC-32 then covers them all.
    bool ReadWhole() const { return readWhole_; }

    // Called, with Extract's user data, for each entry refused from then on (null: none).
    void SetRefusalCallback(RefusalCallback refusal) { refusal_ = refusal; }
    // Called, with Extract's user data, for each entry that could not be written and why (the
    // file system's own words, as "Write failed: No space left on device"), and with an empty
    // name when the archive could not be read on or the written data could not be synced.
    void SetFailureCallback(RefusalCallback failure) { failure_ = failure; }

    // What decodes the gzip stream: our reader with the fastest inflate the build has (the
    // default) or with zlib's, or libarchive's own gzip filter (zlib's inflate, one thread, no
    // trailer check), which gets the bytes as stored.
    enum class Decoder { Fastest, Zlib, Libarchive };
    void SetDecoder(Decoder decoder) { decoder_ = decoder; }

    // When set, the destination's file system is synced in the background while the archive is
    // written (BackgroundSync.h), so that a sync of the tree afterwards has little left to wait for.
    void SetSyncWhileWriting(bool sync) { syncWhileWriting_ = sync; }

    // When set, every entry at or below the device folder but symbolic links is given the mode
    // as it is written (hard links: their file), and at the end the folder itself and the
    // folders made on the way to entries get it too: for a folder that held nothing before, the
    // tree ends as a mode walk over it afterwards would leave it, without the walk.
    void SetFinalMode(const std::string& deviceFolder, mode_t mode);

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
    enum class Stream { Undecided, Gzip, AsStored };

    // libarchive's read callback for what it parses: the decoded tar stream, or the bytes as
    // stored when they are no gzip stream.
    static ssize_t ReadTarCallback(struct archive* reader, void* clientData, const void** block);
    ssize_t ReadTar(struct archive* reader, const void** block);
    // The next block of the archive, with the running CRC: its length, 0 at the end, or -1 when
    // the source gave less than promised (readError_ tells). The blocks are cut from reads of up
    // to kReadAhead bytes, so that the source is asked for large pieces.
    ssize_t ReadBlock(const unsigned char*& block);
    // The blocks ReadBlock would give next, as many as lie read ahead one after the other, in one
    // piece (for the inflater, which is faster on larger input): the length, 0 at the end, or -1
    // as ReadBlock. A block the source gave short is left for the next call to fail on.
    ssize_t ReadPiece(const unsigned char*& piece);
    // Reads what is left of the archive for the running CRC only; false when the source gave
    // less than promised.
    bool ReadRest();
    // The progress callback for each of that many blocks read since the last report.
    void ReportReads(unsigned reads);
    // Gives the reader the text of the decoder's fault.
    void SetDecodeError(struct archive* reader) const;
    bool DrainGzip();

    bool ExtractEntry(ArchiveEntryCheck& check, const std::string& shownPrefix);
    // Hands the entry's data blocks to the writer (data, size, offset in the file), noting where
    // the data ends and what the background sync has to do; false with failureText_ set when a
    // block could not be read or the writer refused it (the writer sets the text then).
    using BlockWriter = std::function<bool(const void*, size_t, uint64_t)>;
    bool CopyData(const BlockWriter& write);
    // The other kinds of entry (ArchiveManagerFiles.cpp), each false with the reason.
    bool WriteFolder(const std::string& devicePath, bool finalMode, std::string& reason);
    bool WriteSymbolicLink(const ArchiveEntryCheck& check, const std::string& stored, const std::string& devicePath,
                           std::string& reason);
    bool WriteHardLink(const std::string& cleanTarget, const std::string& devicePath, bool finalMode,
                       std::string& reason);
    // Makes the missing folders on the way to an entry (0777 less the umask); false with errno.
    static bool MakeFoldersOnTheWay(const std::string& devicePath);
    // Whether a file of that size fits the destination's file system, asked of the file system
    // only when what was left at the last look does not cover it; false with the reason.
    bool SpaceFor(const std::string& devicePath, uint64_t size, std::string& reason);
    // The modes and times of folder entries, given once everything inside them is written; false
    // (each failure told) when one could not be given.
    bool FinishFolders();
    bool UnderFinalFolder(const std::string& devicePath) const;
    // A regular file's entry (ArchiveManagerFiles.cpp); false with the reason when it could not
    // be written whole, and then no part of it stays.
    bool WriteRegularFile(const std::string& devicePath, bool finalMode, std::string& reason);
    int CreateFile(const std::string& devicePath, mode_t mode) const;
    static mode_t CreationMask();
    // The final mode on the folder and the folders made on the way; false (told) when one fails.
    bool SetFinalModes(const ArchiveEntryCheck& check) const;
    // The text of a failed call, what it was followed by errno's text; notes a file system that
    // can take no more (ENOSPC, EDQUOT), which ends the extraction.
    std::string FailureOf(const std::string& what);
    // Tells the failure callback, in device paths.
    void ReportFailure(const std::string& stored, const std::string& reason) const;

    static constexpr size_t kReadAhead = 16 * kBlockSize;
    std::unique_ptr<unsigned char[]> wholeFile_;  // kWholeFileSize bytes, made at the first such file
    std::unique_ptr<unsigned char[]> block_;  // kReadAhead bytes: the blocks read ahead
    size_t blockAt_;                          // the next block's start in it
    size_t blockEnd_;                         // the end of what the source gave
    std::istream* source_;
    uint64_t startOffset_;
    uint64_t length_;
    uint64_t bytesLeft_;
    bool crcEnabled_;
    ArchiveReadHandle reader_;
    struct archive_entry* entry_;
    ProgressCallback progress_;
    EntryCallback beforeEntry_;
    EntryCallback afterEntry_;
    RefusalCallback refusal_;
    RefusalCallback failure_ = nullptr;
    std::string destinationDevice_;  // the same as a device path
    std::string failureText_;        // why the last entry's data could not be copied
    uint64_t dataEnd_ = 0;           // where the last entry's data written so far ends
    void* userData_;
    CRC32 checksum_;
    uint32_t runningCrc_;
    bool succeeded_;
    bool opened_ = false;     // the source was sought to the archive's start
    bool readWhole_ = false;  // ReadWhole()

    Decoder decoder_;
    bool syncWhileWriting_;
    Stream stream_;
    std::unique_ptr<GzipReader> gzip_;
    std::unique_ptr<GzipPipe> pipe_;
    std::unique_ptr<BackgroundSync> sync_;
    size_t heldHanded_;  // bytes of the reader's held blocks handed on as stored
    uint64_t reported_;  // done as last reported to the progress callback
    std::string readError_;
    std::string finalFolder_;  // device path without a trailing slash; empty: no final mode
    mode_t finalMode_ = 0;
    // A folder entry's mode and times, to give it at the end.
    struct FolderFinish {
        std::string devicePath;
        bool setMode;
        mode_t mode;
        struct timespec times[2];
    };
    std::vector<FolderFinish> folderFinishes_;
    bool spaceKnown_ = false;  // freeSpace_ holds what the destination had at the last look,
    uint64_t freeSpace_ = 0;   // less what was written since
    mode_t creationMask_ = 0;  // the process's umask, read once per extraction
    int fullError_ = 0;        // ENOSPC or EDQUOT once the file system could take no more
};

}  // namespace CoreSystem
