#pragma once
// Owning handles of libarchive's objects, for the program, its tools and its tests: a reader or
// writer is freed (and so closed, if it is still open) when its handle goes, an entry likewise.
// Use these rather than a deleter of one's own. The header needs none of libarchive's.

#include <memory>

struct archive;
struct archive_entry;

namespace CoreSystem {

struct ArchiveReadFree {
    void operator()(archive* reader) const;
};
struct ArchiveWriteFree {
    void operator()(archive* writer) const;
};
struct ArchiveEntryFree {
    void operator()(archive_entry* entry) const;
};

using ArchiveReadHandle = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveWriteHandle = std::unique_ptr<archive, ArchiveWriteFree>;
using ArchiveEntryHandle = std::unique_ptr<archive_entry, ArchiveEntryFree>;

}  // namespace CoreSystem
