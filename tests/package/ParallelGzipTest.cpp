// ov1pack's compression on several cores, with the deflate the build has: whatever the size and
// however it is fed, the output is a gzip stream of one member for each block, each naming its
// length and standing alone, which zlib and the device's reader (ISA-L's inflate where the build
// has it, here and on other threads) inflate to the input exactly.

#include "tools/ov1pack/ParallelGzip.h"

#include "CoreSystem/GzipMemberLength.h"
#include "CoreSystem/GzipReader.h"
#include "platform/LittleEndian.h"
#include "tests/support/RandomBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace PackageTests {
namespace {

// Inflates one gzip member with zlib, which checks its trailer; false unless it ends exactly at
// the end of the data.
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

// Splits the stream at the lengths its members' headers name and inflates each on its own; false
// unless every header is the one ov1pack writes and the lengths end exactly at the stream's end.
bool InflateEachMember(const std::string& gzip, std::string& out, std::vector<std::string>& members)
{
    using CoreSystem::GzipMemberLength;
    const std::string fixed("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x08\0ML\x04\0", GzipMemberLength::kLengthAt);
    for (size_t at = 0; at < gzip.size();) {
        if (gzip.size() - at < GzipMemberLength::kHeaderSize + 8 || gzip.compare(at, fixed.size(), fixed) != 0) {
            return false;
        }
        const size_t length =
            Platform::LittleEndian::Read32(reinterpret_cast<const unsigned char*>(gzip.data()) + at + GzipMemberLength::kLengthAt);
        if (length > gzip.size() - at) {
            return false;
        }
        std::string data;
        if (!InflateOneMember(gzip.substr(at, length), data)) {
            return false;
        }
        members.push_back(data);
        out += data;
        at += length;
    }
    return true;
}

// The stream as the device's archive reader decodes it (which also checks the trailer); false on
// a fault.
bool ReadAsTheDeviceDoes(const std::string& gzip, CoreSystem::Inflater::Kind kind, unsigned threads, std::string& out,
                         unsigned& onThreads)
{
    bool given = false;
    CoreSystem::GzipReader reader(kind, [&](const unsigned char*& block) -> ssize_t {
        block = reinterpret_cast<const unsigned char*>(gzip.data());
        const ssize_t length = given ? 0 : static_cast<ssize_t>(gzip.size());
        given = true;
        return length;
    });
    reader.DecodeMembersOnThreads(threads);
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
    onThreads = reader.MembersDecodedOnThreads();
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

TEST(ParallelGzipTest, MakesMembersThatNameTheirLengthAndInflateToTheInput)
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
        // One member for each block (one for no data at all), each the block it was made of.
        std::string out;
        std::vector<std::string> members;
        ASSERT_TRUE(InflateEachMember(gzip, out, members));
        EXPECT_TRUE(out == c.data);
        ASSERT_EQ(members.size(), std::max<size_t>(1, (c.data.size() + kBlock - 1) / kBlock));
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_TRUE(members[i] == c.data.substr(i * kBlock, kBlock)) << "member " << i;
        }
        // The whole stream, as any reader of gzip takes it.
        std::string whole;
        std::string path = ::testing::TempDir() + "parallel-gzip-XXXXXX";
        {
            const int descriptor = ::mkstemp(&path[0]);
            ASSERT_GE(descriptor, 0) << path;
            std::FILE* written = ::fdopen(descriptor, "wb");
            ASSERT_NE(written, nullptr);
            ASSERT_EQ(std::fwrite(gzip.data(), 1, gzip.size(), written), gzip.size());
            ASSERT_EQ(std::fclose(written), 0);
            gzFile file = gzopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            char buffer[65536];
            for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) {
                whole.append(buffer, static_cast<size_t>(got));
            }
            EXPECT_EQ(gzclose(file), Z_OK);
            std::remove(path.c_str());
        }
        EXPECT_TRUE(whole == c.data);
        for (CoreSystem::Inflater::Kind kind : {CoreSystem::Inflater::Kind::Fastest, CoreSystem::Inflater::Kind::Zlib}) {
            for (unsigned threads : {0u, 3u}) {
                std::string read;
                unsigned onThreads = 0;
                EXPECT_TRUE(ReadAsTheDeviceDoes(gzip, kind, threads, read, onThreads));
                EXPECT_TRUE(read == c.data);
                EXPECT_EQ(onThreads, threads == 0 ? 0 : members.size()) << "decoded on other threads";
            }
        }
        // The same input makes the same bytes, however it is fed and on however many cores.
        EXPECT_TRUE(gzip == Compress(c.data, 1u << 16, 1));
    }

    // Text compresses about as well as one stream of zlib's level 6 does, though each block
    // starts afresh: within a few per cent with zlib, within 15 per cent with ISA-L's faster
    // deflate.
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
