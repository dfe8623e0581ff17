#include "tests/support/ArchiveBuilder.h"

#include "CoreSystem/ArchiveHandles.h"

#include <archive.h>

#include <ctime>
#include <stdexcept>
#include <string>

namespace TestSupport {

namespace {

la_ssize_t Append(struct archive*, void* clientData, const void* buffer, size_t length)
{
    static_cast<std::string*>(clientData)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

Member Entry(const std::string& name, unsigned type, unsigned mode)
{
    Member member;
    member.name = name;
    member.type = type;
    member.mode = mode;
    return member;
}

}  // namespace

Member File(const std::string& name, const std::string& content, unsigned mode)
{
    Member member = Entry(name, AE_IFREG, mode);
    member.content = content;
    return member;
}

Member Folder(const std::string& name) { return Entry(name, AE_IFDIR, 0755); }

Member SymbolicLink(const std::string& name, const std::string& target)
{
    Member member = Entry(name, AE_IFLNK, 0777);
    member.link = target;
    return member;
}

Member HardLink(const std::string& name, const std::string& target)
{
    Member member = Entry(name, AE_IFREG, 0644);
    member.link = target;
    member.hardLink = true;
    return member;
}

Member Special(const std::string& name, unsigned type) { return Entry(name, type, 0644); }

Member SparseFile(const std::string& name, const std::string& content,
                  const std::vector<std::pair<int64_t, int64_t>>& dataBlocks)
{
    Member member = File(name, content);
    member.dataBlocks = dataBlocks;
    return member;
}

namespace {

std::string BuildArchive(const std::vector<Member>& members, bool gzip)
{
    std::string out;
    CoreSystem::ArchiveWriteHandle handle(archive_write_new());
    archive* writer = handle.get();
    if (gzip) {
        archive_write_add_filter_gzip(writer);
    }
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open(writer, &out, nullptr, Append, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer));
    }
    for (const Member& member : members) {
        CoreSystem::ArchiveEntryHandle entryHandle(archive_entry_new());
        archive_entry* entry = entryHandle.get();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, member.mode);
        // The library takes a time_t, as wide as this build's (Debian's 32-bit ARM libraries and
        // a build for them both have 32 bits): a later time would wrap.
        const time_t mtime = static_cast<time_t>(member.mtime);
        if (static_cast<int64_t>(mtime) != member.mtime) {
            throw std::runtime_error("a modification time past what time_t holds: " + std::to_string(member.mtime));
        }
        archive_entry_set_mtime(entry, mtime, 0);
        if (member.hardLink) {
            archive_entry_set_hardlink(entry, member.link.c_str());
        } else if (member.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, member.link.c_str());
        } else if (member.type == AE_IFCHR) {
            archive_entry_set_rdev(entry, 0x0103);
        }
        if (member.type == AE_IFREG && !member.hardLink) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
            for (const auto& block : member.dataBlocks) {
                archive_entry_sparse_add_entry(entry, block.first, block.second);
            }
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            throw std::runtime_error(archive_error_string(writer));
        }
        if (!member.content.empty()) {
            archive_write_data(writer, member.content.data(), member.content.size());
        }
    }
    archive_write_close(writer);
    return out;
}

}  // namespace

std::string BuildTarGz(const std::vector<Member>& members) { return BuildArchive(members, true); }

std::string BuildTar(const std::vector<Member>& members) { return BuildArchive(members, false); }

}  // namespace TestSupport
