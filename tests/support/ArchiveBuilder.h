#pragma once
// Builds gzip-compressed tar archives in memory for the extraction and install tests, with
// libarchive's own writer, so that any entry a hostile package could hold can be made: files,
// folders, symbolic and hard links and special files, with any name, mode and time.

#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct Member {
    std::string name;
    unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    std::string content;       // regular files
    std::string link;          // symbolic-link target, or hard-link target when hardLink is set
    bool hardLink = false;
    // A sparse regular file: only these blocks (offset, length) of the content are stored, the
    // rest are holes (pax sparse entries). Empty: the whole content is stored.
    std::vector<std::pair<int64_t, int64_t>> dataBlocks;
    unsigned mode = 0644;
    // Seconds since 1970, whatever the width of time_t; a time the library's time_t cannot hold
    // is refused when the archive is built.
    int64_t mtime = 1500000000;
};

Member File(const std::string& name, const std::string& content, unsigned mode = 0644);
Member Folder(const std::string& name);
Member SymbolicLink(const std::string& name, const std::string& target);
Member HardLink(const std::string& name, const std::string& target);
Member Special(const std::string& name, unsigned type);
// A file of the content's size whose bytes outside the blocks are holes (they must be zero).
Member SparseFile(const std::string& name, const std::string& content,
                  const std::vector<std::pair<int64_t, int64_t>>& dataBlocks);

// Names outside ASCII need a UTF-8 character type (CoreSystem::Utilities::UseUtf8CharacterType).
std::string BuildTarGz(const std::vector<Member>& members);
// The same tar archive, not compressed (GzipBuilder.h frames it any way a test needs).
std::string BuildTar(const std::vector<Member>& members);

// A tar archive, not compressed, of one sparse regular file written by hand in pax's GNU sparse
// format 0.1 (what libarchive's writer cannot be made to write without the whole file): its size
// as claimed (GNU.sparse.size), and one block of data of the length given at the offset given,
// holes elsewhere. The map may reach past the claimed size: a hostile archive's map does.
std::string BuildSparseTar(const std::string& name, uint64_t claimedSize, uint64_t dataAt, size_t dataLength);

}  // namespace TestSupport
