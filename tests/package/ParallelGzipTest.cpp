// ov1pack's compression on several cores, with the deflate the build has: whatever the size and
// however it is fed, the output is one plain gzip member that zlib and the device's reader (ISA-L's
// inflate where the build has it) inflate to the input exactly, with the input's CRC-32 and size in
// its trailer.

#include "tools/ov1pack/ParallelGzip.h"

#include "CoreSystem/GzipReader.h"
#include "tests/support/RandomBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace PackageTests {
namespace {

// Inflates one gzip member; false unless it ends exactly at the end of the data.
bool InflateOneMember(const std::string& gzip, std::string& out)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

// The stream as the device's archive reader decodes it (which also checks the trailer); false on
// a fault.
bool ReadAsTheDeviceDoes(const std::string& gzip, CoreSystem::Inflater::Kind kind, std::string& out)
{
    bool given = false;
    CoreSystem::GzipReader reader(kind, [&](const unsigned char*& block) -> ssize_t {
        block = reinterpret_cast<const unsigned char*>(gzip.data());
        const ssize_t length = given ? 0 : static_cast<ssize_t>(gzip.size());
        given = true;
        return length;
    });
    if (!reader.Begin()) {
        return false;
    }
    std::vector<unsigned char> block(CoreSystem::GzipReader::kOutputBlockSize);
    for (ssize_t got; (got = reader.Fill(block.data())) != 0;) {
        if (got < 0) {
            return false;
        }
        out.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(got));
    }
    return true;
}

std::string Compress(const std::string& data, size_t piece, unsigned threads)
{
    std::string gzip;
    Ov1Pack::ParallelGzip compressor(
        [&gzip](const void* bytes, size_t length) {
            gzip.append(static_cast<const char*>(bytes), length);
            return true;
        },
        threads);
    for (size_t at = 0; at < data.size(); at += piece) {
        EXPECT_TRUE(compressor.Write(data.data() + at, std::min(piece, data.size() - at)));
    }
    EXPECT_TRUE(compressor.Finish());
    return gzip;
}

TEST(ParallelGzipTest, MakesOneGzipMemberThatInflatesToTheInput)
{
    SCOPED_TRACE(Ov1Pack::ParallelGzip::Engine());
    constexpr size_t kBlock = Ov1Pack::ParallelGzip::kBlockSize;
    std::string text;
    while (text.size() < 3 * kBlock + 5000) {
        text += "a line of text that repeats, as files of a tree do " + std::to_string(text.size() % 977) + "\n";
    }
    struct Case {
        const char* name;
        std::string data;
        size_t piece;  // how much each Write hands over
    } cases[] = {
        {"nothing", "", 1},
        {"one byte", "x", 1},
        {"a block less one byte", TestSupport::RandomBytes(kBlock - 1, 2), 65536},
        {"one block exactly", TestSupport::RandomBytes(kBlock, 3), 4096},
        {"a block and one byte", TestSupport::RandomBytes(kBlock + 1, 4), kBlock + 1},
        {"two blocks exactly", text.substr(0, 2 * kBlock), 2 * kBlock},
        {"text over several blocks", text, 777777},
        {"text in small pieces", text.substr(0, kBlock + 123), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gzip = Compress(c.data, c.piece, 3);
        std::string out;
        ASSERT_TRUE(InflateOneMember(gzip, out));
        EXPECT_TRUE(out == c.data);
        for (CoreSystem::Inflater::Kind kind : {CoreSystem::Inflater::Kind::Fastest, CoreSystem::Inflater::Kind::Zlib}) {
            std::string read;
            EXPECT_TRUE(ReadAsTheDeviceDoes(gzip, kind, read));
            EXPECT_TRUE(read == c.data);
        }
        // The trailer: CRC-32 and size of the input.
        ASSERT_GE(gzip.size(), 18u);
        const auto word = [&gzip](size_t at) {
            uint32_t value = 0;
            for (int i = 3; i >= 0; --i) {
                value = value << 8 | static_cast<unsigned char>(gzip[at + static_cast<size_t>(i)]);
            }
            return value;
        };
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(c.data.data()), static_cast<uInt>(c.data.size())),
                  word(gzip.size() - 8));
        EXPECT_EQ(static_cast<uint32_t>(c.data.size()), word(gzip.size() - 4));
        // The same input makes the same bytes, however it is fed and on however many cores.
        EXPECT_TRUE(gzip == Compress(c.data, 1u << 16, 1));
    }

    // Each block is primed with the 32 KiB before it: where every block starts with a copy of the
    // 4 KiB that end the block before, the copies are found there (at least half their bytes), and
    // the stream is smaller than one whose blocks start with bytes of their own.
    constexpr size_t kCopy = 4096;
    std::string copied = TestSupport::RandomBytes(4 * kBlock, 6);
    std::string fresh = copied;
    for (size_t at = kBlock; at < copied.size(); at += kBlock) {
        copied.replace(at, kCopy, copied, at - kCopy, kCopy);
    }
    EXPECT_GT(Compress(fresh, kBlock, 0).size(), Compress(copied, kBlock, 0).size() + 3 * kCopy / 2);

    // Text compresses across the blocks' joins about as well as one stream of zlib's level 6 does:
    // within a few per cent with zlib, within 15 per cent with ISA-L's faster deflate.
    const std::string gzip = Compress(text, text.size(), 0);
    uLongf plainSize = compressBound(static_cast<uLong>(text.size()));
    std::string plain(plainSize, '\0');
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&plain[0]), &plainSize,
                              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6));
    const double allowed = std::string(Ov1Pack::ParallelGzip::Engine()) == "zlib level 6" ? 1.05 : 1.15;
    EXPECT_LT(static_cast<double>(gzip.size()), allowed * static_cast<double>(plainSize) + 64);
}

TEST(ParallelGzipTest, ASinkThatFailsStopsIt)
{
    Ov1Pack::ParallelGzip compressor([](const void*, size_t) { return false; }, 2);
    const std::string data = TestSupport::RandomBytes(5u << 20, 5);
    bool written = true;
    for (size_t at = 0; at < data.size() && written; at += 1u << 20) {
        written = compressor.Write(data.data() + at, 1u << 20);
    }
    EXPECT_FALSE(written && compressor.Finish());
}

}  // namespace
}  // namespace PackageTests
