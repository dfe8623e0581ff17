/*
 * Deleters for the owning handles: each passes its pointer to libarchive's matching free call,
 * which also closes a reader or writer still open.
 */
#include "CoreSystem/ArchiveHandles.h"

#include <archive.h>
#include <archive_entry.h>

namespace CoreSystem {

void ArchiveReadFree::operator()(archive* reader) const { archive_read_free(reader); }

void ArchiveWriteFree::operator()(archive* writer) const { archive_write_free(writer); }

void ArchiveEntryFree::operator()(archive_entry* entry) const { archive_entry_free(entry); }

}  // namespace CoreSystem
