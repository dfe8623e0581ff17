#pragma once
// Gzip members made with zlib for the tests of the gzip reader: any compression level and
// strategy, and each optional header field (extra field, name, comment, header CRC). Members
// concatenate into multi-member streams; damaged framing is made by changing the bytes after.

#include <zlib.h>

#include <string>

namespace TestSupport {

struct GzipOptions {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    bool extraField = false;
    std::string extra;  // the extra field's bytes, when extraField
    std::string name;   // no name field when empty
    std::string comment;
    bool headerCrc = false;
};

std::string GzipMember(const std::string& data, const GzipOptions& options = GzipOptions());

// A member whose extra field names the member's length (GzipMemberLength.h), as ov1pack writes
// them; off is added to the length it names. The options' extra field is replaced.
std::string GzipMemberNamingItsLength(const std::string& data, long off = 0, const GzipOptions& options = GzipOptions());

// Lines of numbers that compress about four to one, the same on every run.
std::string CompressibleText(size_t length);

// Offsets in a member of the fixed header's flag byte and of the trailer (CRC-32, then length).
constexpr size_t kGzipFlagsAt = 3;
inline size_t GzipTrailerAt(const std::string& member) { return member.size() - 8; }

}  // namespace TestSupport
