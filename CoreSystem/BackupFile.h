#pragma once
// A block of data kept so that a power cut during a write never loses the last good copy. The
// data lives in two copy files, the name followed by "_0" and "_1", written in turn; a symbolic
// link with the plain name points to the copy written last and completely. A reader follows the
// link; when it is missing it takes the valid copy with the newer generation counter and puts the
// link back.
//
// Copy file: generation counter and data length L (32-bit little-endian words), then the L bytes
// of data; a copy is complete when the file is exactly L + 8 bytes long.
//
// The link holds the copy's own file name (relative), so it resolves beside the link wherever
// the folder is mounted. It is only ever taken to name one of its own two copies: a link to
// anything else counts as missing, and the copies are opened by their own names, never through
// a link. Paths are device paths; on the host they map into the device root. Nothing here throws
// or logs; one object per file and one thread at a time.

#include "CoreSystem/FileHandles.h"

#include <cstdint>
#include <string>

namespace CoreSystem {

class BackupFile {
public:
    // A copy's header as the copy chooser reads it. A copy that cannot be opened reads as (1, 0),
    // one too short for its header or for the length it gives as (0, 0). Length 0: no data.
    struct Header {
        uint32_t generationCounter;
        uint32_t dataLength;
    };

    // Filled by OpenForRead: the caller reads dataLength bytes from the descriptor, which stands
    // just after the header. The descriptor (when there is one) is closed with the handle.
    struct ReadHandle {
        uint32_t dataLength = 0;
        DescriptorHandle descriptor;
    };

    static constexpr uint32_t kNewObjectCounter = 1000;
    static constexpr unsigned kHeaderSize = 8;

    // Keeps the name; touches no file.
    explicit BackupFile(const std::string& path);
    virtual ~BackupFile() = default;

    // Opens the current copy for reading. True when it is complete; the object's counter then
    // continues from that copy's. A descriptor already in the handle is closed first.
    bool OpenForRead(ReadHandle& handle);

    // Writes a new copy over the one a reader would not take, with a counter above that of every
    // stored copy, and moves the link to it once it is written out completely and synced. When
    // the write fails the link is left deleted and the copy read before stays as it was.
    void Write(uint32_t length, const void* data);

    // Replaces the destination whole with the current data (mode 0777 less the umask). False
    // when the backup cannot be read or the destination cannot be written.
    bool RestoreTo(const std::string& destination);

    // Deletes the link and both copies, then syncs the file systems.
    void Remove();

    // The copy a reader takes for the name P: the one its link names, else the valid copy (the
    // newer of two), making the link to it; empty when there is none.
    static std::string GetReadPath(const std::string& path);
    // The copy a write to P goes to: the other one of the copy a reader takes, else P_0.
    static std::string GetWritePath(const std::string& path);
    static Header ReadHeader(const std::string& copyPath);

private:
    std::string path_;
    uint32_t generationCounter_ = kNewObjectCounter;
};

}  // namespace CoreSystem
