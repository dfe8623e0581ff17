#include "CoreSystem/GzipReader.h"
#include "CoreSystem/GzipMemberLength.h"
#include "CoreSystem/GzipMemberPool.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/RandomBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CoreSystem::GzipReader;
using CoreSystem::Inflater;
using TestSupport::CompressibleText;
using TestSupport::GzipMember;
using TestSupport::GzipMemberNamingItsLength;
using TestSupport::GzipOptions;
using TestSupport::RandomBytes;

// Hands out a stream in pieces of one size, as an install package's stream would in blocks.
class PieceSource {
public:
    PieceSource(const std::string& stream, size_t piece) : stream_(stream), piece_(piece) {}
    GzipReader::Source Source()
    {
        return [this](const unsigned char*& block) -> ssize_t {
            ++calls;
            size_t size = std::min(piece_, stream_.size() - at_);
            block = reinterpret_cast<const unsigned char*>(stream_.data()) + at_;
            at_ += size;
            return static_cast<ssize_t>(size);
        };
    }
    unsigned calls = 0;

private:
    const std::string& stream_;
    size_t piece_;
    size_t at_ = 0;
};

struct Engine {
    const char* name;
    Inflater::Kind kind;
};
const Engine kEngines[] = {{"fastest", Inflater::Kind::Fastest}, {"zlib", Inflater::Kind::Zlib}};

// Every fill until the end or a fault; the data, or the fault.
struct Decoded {
    std::string data;
    bool failed = false;
    GzipReader::Failure failure = GzipReader::Failure::None;
    bool fullBlocks = true;  // every fill but the last gave a whole block
};

Decoded DecodeAll(GzipReader& reader)
{
    Decoded decoded;
    std::vector<unsigned char> block(GzipReader::kOutputBlockSize);
    for (bool lastWasShort = false;;) {
        ssize_t got = reader.Fill(block.data());
        if (got <= 0) {
            decoded.failed = got < 0;
            decoded.failure = reader.GetFailure();
            if (decoded.failed) {
                EXPECT_EQ(reader.Fill(block.data()), -1) << "a fault stays";
            }
            return decoded;
        }
        decoded.fullBlocks = decoded.fullBlocks && !lastWasShort;
        lastWasShort = static_cast<size_t>(got) != block.size();
        decoded.data.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(got));
    }
}

TEST(GzipReaderTest, MembersEndingAnywhereInTheInputDecodeToTheirData)
{
    // Members of every kind one after another, each ending at another place in the pieces: the
    // bytes an inflater took past the end of its data are the next member's or the trailer's.
    GzipOptions stored, fixed, fast, allFields;
    stored.level = 0;
    fixed.level = 9;
    fixed.strategy = Z_FIXED;
    fast.level = 1;
    allFields.extraField = true;
    allFields.extra = "EX\x04\x00data";
    allFields.name = "name.tar";
    allFields.comment = "a comment";
    allFields.headerCrc = true;
    const std::vector<std::pair<std::string, GzipOptions>> members = {
        {CompressibleText(70000), GzipOptions()},
        {"", GzipOptions()},
        {RandomBytes(5000, 3), fast},
        {CompressibleText(30000), stored},
        {CompressibleText(20000), fixed},
        {"x", allFields},
        {CompressibleText(1000) + RandomBytes(3000, 4), GzipOptions()},
    };
    std::string stream, expected;
    for (const auto& member : members) {
        stream += GzipMember(member.first, member.second);
        expected += member.first;
    }
    stream += "not a member: ignored";

    for (const Engine& engine : kEngines) {
        for (size_t piece : {1u, 3u, 7u, 13u, 4096u, 1000000u}) {
            SCOPED_TRACE(std::string(engine.name) + ", pieces of " + std::to_string(piece));
            PieceSource source(stream, piece);
            GzipReader reader(engine.kind, source.Source());
            ASSERT_TRUE(reader.Begin());
            Decoded decoded = DecodeAll(reader);
            EXPECT_FALSE(decoded.failed) << static_cast<int>(decoded.failure);
            EXPECT_TRUE(decoded.data == expected) << decoded.data.size() << " of " << expected.size() << " bytes";
            EXPECT_TRUE(decoded.fullBlocks);
            EXPECT_EQ(reader.TakeReads(), source.calls);
        }
    }
}

TEST(GzipReaderTest, FaultsAreTold)
{
    const std::string data = CompressibleText(100000);
    const std::string member = GzipMember(data);
    const size_t trailer = TestSupport::GzipTrailerAt(member);
    std::string badCrc = member, badLength = member;
    badCrc[trailer] = static_cast<char>(badCrc[trailer] ^ 1);
    badLength[trailer + 4] = static_cast<char>(badLength[trailer + 4] ^ 1);
    // A header, then a block of the reserved type 3: no inflater takes it.
    std::string reservedBlock = member.substr(0, 10) + std::string("\x07\0\0\0\0\0\0\0\0\0", 10);
    // A second member whose extra field is cut: with no field after it, libarchive takes the
    // header and finds the stream cut; with a name after it, no header starts there.
    const std::string cutExtra = member + std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x10\0abc", 15);
    std::string cutExtraThenName = cutExtra;
    cutExtraThenName[member.size() + TestSupport::kGzipFlagsAt] = 0x04 | 0x08;

    using Failure = GzipReader::Failure;
    struct Case {
        const char* what;
        std::string stream;
        bool failed;
        Failure failure;
    } cases[] = {
        {"cut in the deflate data", member.substr(0, member.size() / 2), true, Failure::TruncatedInput},
        {"cut in the trailer", member.substr(0, member.size() - 3), true, Failure::TrailerCut},
        {"no trailer", member.substr(0, trailer), true, Failure::TrailerCut},
        {"trailer CRC differs", badCrc, true, Failure::TrailerMismatch},
        {"trailer length differs", badLength, true, Failure::TrailerMismatch},
        {"reserved block type", reservedBlock, true, Failure::DecompressionFailed},
        {"second member cut after its header", member + member.substr(0, 10), true, Failure::TruncatedInput},
        {"second member cut in its extra field", cutExtra, true, Failure::TruncatedInput},
        {"cut extra field, then a name", cutExtraThenName, false, Failure::None},
        {"second member with less than a fixed header", member + member.substr(0, 9), false, Failure::None},
    };
    for (const Engine& engine : kEngines) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(engine.name) + ": " + c.what);
            PieceSource source(c.stream, 4096);
            GzipReader reader(engine.kind, source.Source());
            ASSERT_TRUE(reader.Begin());
            Decoded decoded = DecodeAll(reader);
            EXPECT_EQ(decoded.failed, c.failed);
            EXPECT_EQ(decoded.failure, c.failure);
            if (!c.failed) {
                EXPECT_TRUE(decoded.data == data);
            }
        }
    }
}

TEST(GzipReaderTest, AStreamCutNearItsEndIsToldWhereItWasCut)
{
    // Cut inside the deflate data, the stream is cut short; cut after it, the trailer is. An
    // inflater that reads ahead must tell the two apart at the very end of the input too.
    // The longest one runs over two output blocks.
    for (const std::string& data : {CompressibleText(50000), RandomBytes(3000, 5), std::string("x"),
                                    RandomBytes(90000, 9) + CompressibleText(53000)}) {
        const std::string member = GzipMember(data);
        const size_t trailer = TestSupport::GzipTrailerAt(member);
        for (size_t cut = std::max<size_t>(trailer - 6, 11); cut < member.size(); ++cut) {
            for (const Engine& engine : kEngines) {
                SCOPED_TRACE(std::string(engine.name) + ": " + std::to_string(data.size()) + " bytes, cut at " +
                             std::to_string(cut) + ", trailer at " + std::to_string(trailer));
                const std::string stream = member.substr(0, cut);
                PieceSource source(stream, 4096);
                GzipReader reader(engine.kind, source.Source());
                ASSERT_TRUE(reader.Begin());
                Decoded decoded = DecodeAll(reader);
                EXPECT_TRUE(decoded.failed);
                if (cut >= trailer) {
                    EXPECT_EQ(decoded.failure, GzipReader::Failure::TrailerCut);
                } else if (cut + 1 < trailer) {
                    // The last byte of the deflate data may hold only the end-of-block code's
                    // tail: cut there, either fault may be told, as zlib tells it.
                    EXPECT_EQ(decoded.failure, GzipReader::Failure::TruncatedInput);
                }
            }
        }
    }
}

TEST(GzipReaderTest, WhatIsNoGzipStreamIsHeldAsRead)
{
    const std::string member = GzipMember(CompressibleText(60000));  // more than one block
    std::string reserved = member, method = member;
    reserved[TestSupport::kGzipFlagsAt] = 0x20;
    method[2] = 7;
    GzipOptions withName;
    withName.name = "name.tar";
    const std::string named = GzipMember(CompressibleText(100), withName);
    GzipOptions longName;
    longName.name = std::string(GzipReader::kHeaderLimit, 'n');  // libarchive's own filter takes it
    const std::string tar = TestSupport::BuildTar({TestSupport::File("a", CompressibleText(10000))});

    struct Case {
        const char* what;
        std::string stream;
        size_t held;  // bytes read while looking at the header
        bool ended;
    } cases[] = {
        {"a plain tar archive", tar, 4096, false},
        {"reserved flag", reserved, 4096, false},
        {"another method", method, 4096, false},
        {"less than a fixed header", member.substr(0, 9), 9, true},
        {"name cut short", named.substr(0, 10) + "name", 14, true},
        {"header longer than the limit", GzipMember("x", longName), GzipReader::kHeaderLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PieceSource source(c.stream, 4096);
        GzipReader reader(Inflater::Kind::Fastest, source.Source());
        EXPECT_FALSE(reader.Begin());
        EXPECT_TRUE(std::string(reader.Held().begin(), reader.Held().end()) == c.stream.substr(0, c.held));
        EXPECT_EQ(reader.SourceEnded(), c.ended);
        EXPECT_FALSE(reader.SourceFailed());
    }

    // A source that fails is told apart from one that ends.
    GzipReader failing(Inflater::Kind::Fastest, [](const unsigned char*&) -> ssize_t { return -1; });
    EXPECT_FALSE(failing.Begin());
    EXPECT_TRUE(failing.SourceFailed());
    EXPECT_TRUE(failing.Held().empty());
    EXPECT_EQ(failing.TakeReads(), 0u);  // a failed read is no block
}

// Every fill's size, then the data, the fault and the blocks read, as one reader gave them.
struct Fills {
    std::vector<ssize_t> sizes;
    std::string data;
    GzipReader::Failure failure = GzipReader::Failure::None;
    unsigned reads = 0;
    unsigned onThreads = 0;
};

Fills FillAll(const std::string& stream, size_t piece, Inflater::Kind kind, unsigned threads)
{
    PieceSource source(stream, piece);
    GzipReader reader(kind, source.Source());
    reader.DecodeMembersOnThreads(threads);
    Fills fills;
    EXPECT_TRUE(reader.Begin());
    std::vector<unsigned char> block(GzipReader::kOutputBlockSize);
    for (;;) {
        const ssize_t got = reader.Fill(block.data());
        fills.sizes.push_back(got);
        if (got <= 0) {
            break;
        }
        fills.data.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(got));
    }
    fills.failure = reader.GetFailure();
    fills.reads = reader.TakeReads();
    fills.onThreads = reader.MembersDecodedOnThreads();
    EXPECT_EQ(fills.reads, source.calls) << "every block the source gave is counted once";
    return fills;
}

TEST(GzipReaderTest, MembersDecodedOnThreadsGiveWhatDecodingThemHereGives)
{
    // Members that name their length are decoded on other threads. Whatever the names say and
    // whatever is wrong with a member, each fill gives what decoding the stream here, one member
    // after another, gives: the same bytes in the same blocks, the same fault in the same fill.
    const std::string text = CompressibleText(200000);
    const std::string m1 = GzipMemberNamingItsLength(CompressibleText(70000));
    const std::string m2 = GzipMemberNamingItsLength(RandomBytes(5000, 11));
    const std::string m3 = GzipMemberNamingItsLength(text);
    const std::string plain = GzipMember(CompressibleText(30000));
    const std::string empty = GzipMemberNamingItsLength("");
    std::string damaged = m3, badCrc = m2;
    damaged[CoreSystem::GzipMemberLength::kHeaderSize] = 0x07;  // the first block of the reserved type 3
    badCrc[TestSupport::GzipTrailerAt(m2)] = static_cast<char>(badCrc[TestSupport::GzipTrailerAt(m2)] ^ 1);
    const std::string large = GzipMemberNamingItsLength(CompressibleText(CoreSystem::GzipMemberPool::kMaxData + 1));

    using Failure = GzipReader::Failure;
    struct Case {
        const char* what;
        std::string stream;
        Failure failure;
        unsigned onThreads;  // members that came decoded from the threads
    } cases[] = {
        {"members naming their length", m1 + empty + m2 + m3 + "not a member: ignored", Failure::None, 4},
        {"a length one too long", m1 + GzipMemberNamingItsLength("abc", 1) + m2 + m3, Failure::None, 1},
        {"a length one too short", m1 + GzipMemberNamingItsLength(text, -1) + m2, Failure::None, 1},
        {"the last length past the end", m1 + m2 + GzipMemberNamingItsLength(text, 100000), Failure::None, 3},
        {"a length shorter than the header", GzipMemberNamingItsLength("abc", -30) + m1, Failure::None, 1},
        {"named, not named, named", m1 + plain + m2 + plain, Failure::None, 2},
        {"more data than a thread takes", m1 + large + m2, Failure::None, 1},
        {"damaged data in the third", m1 + m2 + damaged + m1, Failure::DecompressionFailed, 2},
        {"trailer CRC differs in the second", m1 + badCrc + m3, Failure::TrailerMismatch, 1},
        {"cut inside the third", m1 + m2 + m3.substr(0, m3.size() / 2), Failure::TruncatedInput, 2},
        {"cut in the third's trailer", m1 + m2 + m3.substr(0, m3.size() - 3), Failure::TrailerCut, 2},
        {"a header cut after the last", m1 + m2 + m3 + m1.substr(0, 14), Failure::TruncatedInput, 3},
    };
    for (const Engine& engine : kEngines) {
        for (const Case& c : cases) {
            for (size_t piece : {7u, 4096u, 1u << 20}) {
                SCOPED_TRACE(std::string(engine.name) + ": " + c.what + ", pieces of " + std::to_string(piece));
                const Fills here = FillAll(c.stream, piece, engine.kind, 0);
                const Fills threads = FillAll(c.stream, piece, engine.kind, 3);
                EXPECT_EQ(here.failure, c.failure);
                EXPECT_EQ(threads.failure, here.failure);
                EXPECT_EQ(threads.sizes, here.sizes);
                EXPECT_TRUE(threads.data == here.data) << threads.data.size() << " and " << here.data.size() << " bytes";
                // Reading ahead may have read past a fault.
                if (c.failure == Failure::None) {
                    EXPECT_EQ(threads.reads, here.reads);
                } else {
                    EXPECT_GE(threads.reads, here.reads);
                }
                EXPECT_EQ(here.onThreads, 0u);
                EXPECT_EQ(threads.onThreads, c.onThreads);
            }
        }
    }
}

}  // namespace
