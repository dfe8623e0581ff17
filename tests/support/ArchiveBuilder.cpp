/*
 * Produces tar and gzipped tar archives in memory for tests. The Member helpers describe entries,
 * and BuildArchive writes them in libarchive's restricted pax format into a string through the
 * Append callback. BuildSparseTar assembles a ustar archive by hand, whose pax header carries GNU
 * sparse keys with a claimed size that may differ from the data stored.
 */
#include "tests/support/ArchiveBuilder.h"

#include "CoreSystem/ArchiveHandles.h"
#include "platform/PrintableText.h"

#include <archive.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace TestSupport {

namespace {

// libarchive's write callback: clientData is the output string handed to archive_write_open, and
// every byte is reported as written.
la_ssize_t Append(struct archive*, void* clientData, const void* buffer, size_t length)
{
    static_cast<std::string*>(clientData)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Fills the fields every kind shares; content, link and data blocks are left as Member initializes
// them.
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

// A hard link is typed as a regular file, but BuildArchive gives it no size and no data blocks
// because hardLink is set.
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

bool IsUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        uint32_t point = 0;
        // An ASCII byte counts as one; for any other lead byte SequenceAt gives the sequence
        // length, and 0 marks the name as not UTF-8.
        const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : Platform::PrintableDetail::SequenceAt(text, at, point);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string BuildArchive(const std::vector<Member>& members, bool gzip)
{
    std::string out;
    CoreSystem::ArchiveWriteHandle handle(archive_write_new());
    archive* writer = handle.get();
    if (gzip) {
        archive_write_add_filter_gzip(writer);
    }
    archive_write_set_format_pax_restricted(writer);
    // A name that is no UTF-8 (a hostile package's) goes into the header as its bytes stand.
    for (const Member& member : members) {
        if (!IsUtf8(member.name)) {
            // A single such name switches the pax headers of the whole archive to binary, so the
            // remaining members need not be checked.
            archive_write_set_format_option(writer, "pax", "hdrcharset", "BINARY");
            break;
        }
    }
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
            // A character device gets a fixed device number; other special files get none.
            archive_entry_set_rdev(entry, 0x0103);
        }
        // Only regular files that are not hard links carry a size, the content length, and their
        // sparse data blocks are added as offset and length pairs.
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
    // Closing finishes the archive, sending any trailer and gzip tail through Append, before out
    // is returned.
    archive_write_close(writer);
    return out;
}

}  // namespace

std::string BuildTarGz(const std::vector<Member>& members) { return BuildArchive(members, true); }

std::string BuildTar(const std::vector<Member>& members) { return BuildArchive(members, false); }

namespace {

constexpr size_t kTarBlock = 512;

// A ustar header block: name, type flag and the size of the data that follows.
std::string TarHeader(const std::string& name, char type, uint64_t size)
{
    std::string header(kTarBlock, '\0');
    auto put = [&header](size_t at, size_t width, const std::string& text) {
        // put writes at most width characters and replaces exactly as many, so the header stays
        // 512 bytes long.
        header.replace(at, std::min(width, text.size()), text.substr(0, width));
    };
    auto octal = [](uint64_t value, size_t digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
        return std::string(text);
    };
    put(0, 100, name);
    put(100, 8, octal(0644, 7));
    put(108, 8, octal(0, 7));
    put(116, 8, octal(0, 7));
    put(124, 12, octal(size, 11));
    put(136, 12, octal(1500000000, 11));
    header[156] = type;
    put(257, 6, std::string("ustar\0", 6));
    put(263, 2, "00");
    // The checksum is the byte sum taken while its own field holds eight spaces, then stored as
    // six octal digits, a NUL and a space.
    header.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (unsigned char c : header) {
        sum += c;
    }
    put(148, 8, octal(sum, 6) + std::string("\0 ", 2));
    return header;
}

std::string Padded(std::string data)
{
    // Rounds up to whole 512-byte blocks: 100 bytes become 512, 512 stay 512 and 513 become 1024.
    data.resize((data.size() + kTarBlock - 1) / kTarBlock * kTarBlock, '\0');
    return data;
}

// One pax record: its length counts itself.
std::string PaxRecord(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    // The length prefix counts its own digits: for a 98-byte body, 99 gives 2+98=100, 100 gives
    // 101, and 101 fits, so the record starts with 101.
    while (std::to_string(length).size() + body.size() != length) {
        ++length;
    }
    return std::to_string(length) + body;
}

}  // namespace

std::string BuildSparseTar(const std::string& name, uint64_t claimedSize, uint64_t dataAt, size_t dataLength)
{
    const std::string records = PaxRecord("GNU.sparse.size", std::to_string(claimedSize)) +
                                PaxRecord("GNU.sparse.numblocks", "1") +
                                PaxRecord("GNU.sparse.map", std::to_string(dataAt) + "," + std::to_string(dataLength)) +
                                PaxRecord("GNU.sparse.name", name);
    // The pax header entry of type x comes before the regular entry of type 0, which holds
    // dataLength bytes of 's'; each part is padded to whole blocks.
    std::string tar = TarHeader("PaxHeaders/" + name, 'x', records.size()) + Padded(records);
    tar += TarHeader(name, '0', dataLength) + Padded(std::string(dataLength, 's'));
    // Two zero blocks end the archive.
    return tar + std::string(2 * kTarBlock, '\0');
}

}  // namespace TestSupport
