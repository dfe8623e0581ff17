/*
 * Builds single gzip members with one zlib deflate call, setting the header fields from the
 * options. From them it makes members whose extra field records their own length, and it makes
 * text that is the same on every run.
 */
#include "tests/support/GzipBuilder.h"

#include "CoreSystem/GzipMemberLength.h"

#include <cstdint>
#include <stdexcept>

namespace TestSupport {

std::string GzipMember(const std::string& data, const GzipOptions& options)
{
    z_stream stream{};
    // 16 + 15: a gzip wrapper (header and trailer) around the largest window.
    if (deflateInit2(&stream, options.level, Z_DEFLATED, 16 + 15, 8, options.strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    gz_header header{};
    // Copies are taken because gz_header holds non-const pointers into them, and they must live
    // until deflate has written the header.
    std::string extra = options.extra;
    if (options.extraField) {
        header.extra = reinterpret_cast<Bytef*>(&extra[0]);
        header.extra_len = static_cast<uInt>(extra.size());
    }
    std::string name = options.name;
    std::string comment = options.comment;
    // An empty name or comment leaves its pointer null, so that field is not written.
    header.name = name.empty() ? Z_NULL : reinterpret_cast<Bytef*>(&name[0]);
    header.comment = comment.empty() ? Z_NULL : reinterpret_cast<Bytef*>(&comment[0]);
    header.hcrc = options.headerCrc ? 1 : 0;
    // A fixed time and OS byte make the output the same bytes on every run.
    header.time = 1500000000;
    header.os = 3;
    deflateSetHeader(&stream, &header);

    // The lengths of the header fields and 64 bytes are added to deflateBound so that a single
    // Z_FINISH call has room for the whole member.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + extra.size() + name.size() +
                        comment.size() + 64,
                    '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Any result other than Z_STREAM_END means the member did not fit or deflate failed.
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

std::string GzipMemberNamingItsLength(const std::string& data, long off, const GzipOptions& base)
{
    GzipOptions options = base;
    options.extraField = true;
    // An eight-byte extra field whose last four bytes start at zero; the length is then written at
    // GzipMemberLength::kLengthAt.
    options.extra = std::string("ML\x04\x00\0\0\0\0", 8);
    std::string member = GzipMember(data, options);
    // Wraps to 32 bits; for example, a 100-byte member with off -1 names 99.
    const uint32_t length = static_cast<uint32_t>(static_cast<long>(member.size()) + off);
    for (size_t i = 0; i < 4; ++i) {
        // Least significant byte first: 0x12345678 is written as 78 56 34 12.
        member[CoreSystem::GzipMemberLength::kLengthAt + i] = static_cast<char>(length >> (8 * i));
    }
    return member;
}

std::string CompressibleText(size_t length)
{
    std::string text;
    // Deterministic, so the same length always gives the same text.
    for (uint64_t i = 0; text.size() < length; ++i) {
        text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    }
    text.resize(length);
    return text;
}

}  // namespace TestSupport
