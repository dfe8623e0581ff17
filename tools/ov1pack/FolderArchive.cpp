#include "tools/ov1pack/FolderArchive.h"

#include "tools/ov1pack/FolderReader.h"
#include "tools/ov1pack/ParallelGzip.h"

#include "CoreSystem/ArchiveHandles.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// The archive's tar stream goes to the compressor, which hands the gzip stream to the sink. Once
// the packing is abandoned, nothing more goes there (the writer, freed, still ends its stream).
struct SinkContext {
    ParallelGzip* gzip;
    bool failed = false;
    bool abandoned = false;
};

la_ssize_t WriteToSink(archive*, void* data, const void* buffer, size_t length)
{
    SinkContext* context = static_cast<SinkContext*>(data);
    if (context->abandoned || !context->gzip->Write(buffer, length)) {
        context->failed = true;
        return -1;
    }
    return static_cast<la_ssize_t>(length);
}

std::string ArchiveError(archive* writer, const std::string& what)
{
    const char* text = archive_error_string(writer);
    return what + ": " + (text ? text : "archive error");
}

// Adds the reader's next entry, with a regular file's data.
bool AddEntry(archive* writer, FolderReader& reader, const std::string& host, const std::string& name,
              std::string& error)
{
    FolderReader::Entry status;
    if (!reader.NextEntry(status, error)) {
        return false;
    }
    const struct stat& info = status.info;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        error = "not a file, folder or link: " + host;
        return false;
    }
    CoreSystem::ArchiveEntryHandle entry(archive_entry_new());
    // Field by field: the library's struct stat need not be ours (its file offsets and times may
    // be wider or narrower than this program's).
    archive_entry_set_filetype(entry.get(), info.st_mode & S_IFMT);
    archive_entry_set_perm(entry.get(), info.st_mode & 07777);
    archive_entry_set_size(entry.get(), S_ISREG(info.st_mode) ? static_cast<la_int64_t>(info.st_size) : 0);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_uname(entry.get(), "root");
    archive_entry_set_gname(entry.get(), "root");
    archive_entry_set_nlink(entry.get(), S_ISDIR(info.st_mode) ? 2 : 1);
    if (S_ISLNK(info.st_mode)) {
        archive_entry_set_symlink(entry.get(), status.target.c_str());
    }
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        error = ArchiveError(writer, "cannot add " + name);
        return false;
    }
    for (off_t left = S_ISREG(info.st_mode) ? info.st_size : 0; left > 0;) {
        FolderReader::Piece piece;
        if (!reader.NextPiece(piece, error)) {
            return false;
        }
        if (archive_write_data(writer, piece.bytes.get(), piece.length) != static_cast<la_ssize_t>(piece.length)) {
            error = "cannot write the archive";
            return false;
        }
        left -= static_cast<off_t>(piece.length);
    }
    return true;
}

}  // namespace

bool FolderArchive::Walk(const std::string& folder, Entries& entries, std::string& error)
{
    std::error_code code;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, code);
    // Each entry's path is the folder's, a separator, then its name: the name is cut from it. The
    // kinds come from the walk itself where the file system gives them.
    const std::string prefix = (fs::path(folder) / "").native();
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        const std::string& path = walk->path().native();
        std::error_code kind;
        entries.emplace_back(path.compare(0, prefix.size(), prefix) == 0
                                 ? path.substr(prefix.size())
                                 : walk->path().lexically_relative(folder).generic_string(),
                             !walk->is_symlink(kind) && walk->is_directory(kind));
    }
    if (code) {
        error = "cannot walk " + folder + ": " + code.message();
        return false;
    }
    std::sort(entries.begin(), entries.end());
    return true;
}

bool FolderArchive::Pack(const std::string& folder, const Sink& sink, std::string& error)
{
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        error = "not a folder: " + folder;
        return false;
    }
    Entries entries;
    if (!Walk(folder, entries, error)) {
        return false;
    }

    // The writer is made after what it writes into, so that it is freed first, while that is there.
    ParallelGzip gzip(sink);
    SinkContext context{&gzip};
    CoreSystem::ArchiveWriteHandle writer(archive_write_new());
    // No blocking of the tar stream (the last block is not padded either): what the archive writes
    // goes straight to the compressor, with no copy into a block of the writer's own first.
    if (!writer || archive_write_add_filter_none(writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(writer.get(), 0) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open(writer.get(), &context, nullptr, WriteToSink, nullptr) != ARCHIVE_OK) {
        error = writer ? ArchiveError(writer.get(), "cannot start the archive") : "cannot start the archive";
        return false;
    }
    // The files are read on a thread of their own while the archive is written on this one.
    const std::string prefix = (fs::path(folder) / "").native();
    std::vector<std::string> names;
    for (const auto& item : entries) {
        names.push_back(item.first);
    }
    FolderReader reader(prefix, names);
    for (const std::string& name : names) {
        if (!AddEntry(writer.get(), reader, prefix + name, name, error)) {
            context.abandoned = true;
            return false;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK || context.failed) {
        error = context.failed ? "cannot write the archive" : ArchiveError(writer.get(), "cannot finish the archive");
        return false;
    }
    if (!gzip.Finish()) {
        error = "cannot write the archive";
        return false;
    }
    return true;
}

}  // namespace Ov1Pack
