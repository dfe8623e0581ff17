#include "tools/ov1pack/FolderArchive.h"

#include "tools/ov1pack/ParallelGzip.h"

#include "CoreSystem/ArchiveHandles.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// The archive's tar stream goes to the compressor, which hands the gzip stream to the sink.
struct SinkContext {
    ParallelGzip* gzip;
    bool failed = false;
};

la_ssize_t WriteToSink(archive*, void* data, const void* buffer, size_t length)
{
    SinkContext* context = static_cast<SinkContext*>(data);
    if (!context->gzip->Write(buffer, length)) {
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

bool AddEntry(archive* writer, const fs::path& host, const std::string& name, std::string& error)
{
    struct stat info;
    if (::lstat(host.c_str(), &info) != 0) {
        error = "cannot read " + host.string();
        return false;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        error = "not a file, folder or link: " + host.string();
        return false;
    }
    CoreSystem::ArchiveEntryHandle entry(archive_entry_new());
    // Field by field: the library's struct stat need not be ours (its file offsets and times may
    // be wider or narrower than this program's).
    archive_entry_set_filetype(entry.get(), info.st_mode & S_IFMT);
    archive_entry_set_perm(entry.get(), info.st_mode & 07777);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(info.st_size));
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_uname(entry.get(), "root");
    archive_entry_set_gname(entry.get(), "root");
    archive_entry_set_nlink(entry.get(), S_ISDIR(info.st_mode) ? 2 : 1);
    if (S_ISLNK(info.st_mode)) {
        std::error_code code;
        fs::path target = fs::read_symlink(host, code);
        if (code) {
            error = "cannot read the link " + host.string();
            return false;
        }
        archive_entry_set_symlink(entry.get(), target.c_str());
    }
    if (!S_ISREG(info.st_mode)) {
        archive_entry_set_size(entry.get(), 0);
    }
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        error = ArchiveError(writer, "cannot add " + name);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        std::ifstream file(host, std::ios::binary);
        std::vector<char> block(64 * 1024);
        la_int64_t left = static_cast<la_int64_t>(info.st_size);
        while (left > 0 && file) {
            file.read(block.data(), static_cast<std::streamsize>(std::min<la_int64_t>(left, la_int64_t(block.size()))));
            std::streamsize got = file.gcount();
            if (got <= 0 || archive_write_data(writer, block.data(), static_cast<size_t>(got)) != got) {
                break;
            }
            left -= got;
        }
        if (left != 0) {
            error = "cannot read all of " + host.string();
            return false;
        }
    }
    return true;
}

}  // namespace

bool FolderArchive::Pack(const std::string& folder, const Sink& sink, std::string& error)
{
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        error = "not a folder: " + folder;
        return false;
    }
    std::vector<std::string> names;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        names.push_back(walk->path().lexically_relative(folder).generic_string());
    }
    if (code) {
        error = "cannot walk " + folder + ": " + code.message();
        return false;
    }
    std::sort(names.begin(), names.end());

    CoreSystem::ArchiveWriteHandle writer(archive_write_new());
    ParallelGzip gzip(sink);
    SinkContext context{&gzip};
    if (!writer || archive_write_add_filter_none(writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open(writer.get(), &context, nullptr, WriteToSink, nullptr) != ARCHIVE_OK) {
        error = writer ? ArchiveError(writer.get(), "cannot start the archive") : "cannot start the archive";
        return false;
    }
    for (const std::string& name : names) {
        if (!AddEntry(writer.get(), fs::path(folder) / name, name, error)) {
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
