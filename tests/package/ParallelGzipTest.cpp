// ov1pack's compression on several cores: whatever the size and however it is fed, the output is
// one plain gzip member that inflates to the input exactly, with the input's CRC-32 and size in
// its trailer.

#include "tools/ov1pack/ParallelGzip.h"

#include "tests/support/RandomBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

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

TEST(ParallelGzipTest, MakesOneGzipMemberThatInflatesToTheInput)
{
    constexpr size_t kBlock = 1u << 20;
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
        {"one block exactly", TestSupport::RandomBytes(kBlock, 3), 4096},
        {"a block and one byte", TestSupport::RandomBytes(kBlock + 1, 4), kBlock + 1},
        {"text over several blocks", text, 777777},
        {"text in small pieces", text.substr(0, kBlock + 123), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string gzip;
        Ov1Pack::ParallelGzip compressor(
            [&gzip](const void* data, size_t length) {
                gzip.append(static_cast<const char*>(data), length);
                return true;
            },
            6, 3);
        for (size_t at = 0; at < c.data.size(); at += c.piece) {
            ASSERT_TRUE(compressor.Write(c.data.data() + at, std::min(c.piece, c.data.size() - at)));
        }
        ASSERT_TRUE(compressor.Finish());
        std::string out;
        ASSERT_TRUE(InflateOneMember(gzip, out));
        EXPECT_TRUE(out == c.data);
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
    }
    // Text compresses across the blocks' joins as well as one stream does (within a few percent).
    std::string gzip;
    Ov1Pack::ParallelGzip compressor(
        [&gzip](const void* data, size_t length) {
            gzip.append(static_cast<const char*>(data), length);
            return true;
        });
    ASSERT_TRUE(compressor.Write(text.data(), text.size()) && compressor.Finish());
    uLongf plainSize = compressBound(static_cast<uLong>(text.size()));
    std::string plain(plainSize, '\0');
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&plain[0]), &plainSize,
                              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6));
    EXPECT_LT(static_cast<double>(gzip.size()), 1.05 * static_cast<double>(plainSize) + 64);
}

TEST(ParallelGzipTest, ASinkThatFailsStopsIt)
{
    Ov1Pack::ParallelGzip compressor([](const void*, size_t) { return false; }, 6, 2);
    const std::string data = TestSupport::RandomBytes(5u << 20, 5);
    bool written = true;
    for (size_t at = 0; at < data.size() && written; at += 1u << 20) {
        written = compressor.Write(data.data() + at, 1u << 20);
    }
    EXPECT_FALSE(written && compressor.Finish());
}

}  // namespace
}  // namespace PackageTests
