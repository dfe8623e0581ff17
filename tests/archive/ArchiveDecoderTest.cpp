// Our gzip reader against libarchive's own gzip filter, on the same streams: every outcome, every
// line printed, every entry written and the progress at the end are the same, whichever inflate
// runs. The differences are wanted: a trailer that does not match its data fails with us, and
// members decoded on other threads are read ahead, so that a fault stops the progress further on.

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/GzipMemberLength.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/RandomBytes.h"

#include <sstream>

namespace {

using CoreSystem::ArchiveManager;
using TestSupport::BuildTar;
using TestSupport::File;
using TestSupport::CompressibleText;
using TestSupport::GzipMember;
using TestSupport::GzipOptions;
using TestSupport::RandomBytes;

struct Outcome {
    bool succeeded = false;
    std::string printed;
    std::vector<std::string> written;
    uint32_t lastDone = 0;

    bool operator==(const Outcome& other) const
    {
        return succeeded == other.succeeded && printed == other.printed && written == other.written &&
               lastDone == other.lastDone;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    out << (outcome.succeeded ? "succeeded" : "failed") << ", done " << outcome.lastDone << ", written";
    for (const std::string& path : outcome.written) {
        out << " " << path;
    }
    return out << ", printed \"" << outcome.printed << "\"";
}

class ArchiveDecoderTest : public TestSupport::DeviceTest {
protected:
    Outcome Extract(const std::string& stream, uint64_t length, ArchiveManager::Decoder decoder)
    {
        std::istringstream source(stream);
        ArchiveManager manager(source, 0, length);
        manager.SetDecoder(decoder);
        Outcome outcome;
        const std::string folder = "/out/" + std::to_string(extractions_++) + "/";
        TestSupport::StdoutCapture capture;
        manager.Extract(
            false, folder.c_str(),
            [](uint32_t, uint32_t done, void* user) { static_cast<Outcome*>(user)->lastDone = done; }, nullptr,
            [](const char* path, void* user) { static_cast<Outcome*>(user)->written.push_back(path); }, &outcome);
        outcome.printed = capture.Text();
        outcome.succeeded = manager.Succeeded();
        // The folder differs from run to run; what lands in it does not.
        for (std::string& path : outcome.written) {
            path = path.substr(folder.size());
        }
        return outcome;
    }

    int extractions_ = 0;
};

TEST_F(ArchiveDecoderTest, EveryDecoderReadsAndFailsAsLibarchivesOwnFilter)
{
    // Three entries over several 64 KiB blocks of tar data, the second one incompressible.
    const std::string tar = BuildTar(
        {File("first", "one"), File("second", RandomBytes(90000, 9)), File("third", CompressibleText(40000))});
    const std::string gz = GzipMember(tar);
    const size_t trailer = TestSupport::GzipTrailerAt(gz);
    // Damage that inflate finds (the length check of the second stored block), and damage it
    // cannot see (other codes, other data).
    GzipOptions stored;
    stored.level = 0;
    const std::string twoEntries = BuildTar({File("first", "one"), File("second", CompressibleText(150000))});
    std::string damaged = GzipMember(twoEntries, stored);
    const size_t firstBlock = static_cast<unsigned char>(damaged[11]) | static_cast<unsigned char>(damaged[12]) << 8;
    damaged[10 + 5 + firstBlock + 3] ^= 0x01;  // after its header byte and length: the complement
    std::string silentlyDamaged = GzipMember(twoEntries);
    for (size_t i = silentlyDamaged.size() / 2; i < silentlyDamaged.size() / 2 + 64; ++i) {
        silentlyDamaged[i] = static_cast<char>(silentlyDamaged[i] ^ 0x5A);
    }
    const std::string firstHalf = GzipMember(tar.substr(0, 70000));
    const std::string secondHalf = GzipMember(tar.substr(70000));
    GzipOptions allFields;
    allFields.extraField = true;
    allFields.extra = "EXTRAFIELD";
    allFields.name = "name.tar";
    allFields.comment = "a comment";
    allFields.headerCrc = true;
    std::string withFields = GzipMember(tar, allFields);
    std::string badHeaderCrc = withFields;
    badHeaderCrc[10 + 2 + 10 + 9 + 10] ^= 1;  // after the extra field, name and comment
    // Members that name their length, as ov1pack writes them: decoded on other threads.
    const std::string named1 = TestSupport::GzipMemberNamingItsLength(tar.substr(0, 70000));
    const std::string named2 = TestSupport::GzipMemberNamingItsLength(tar.substr(70000, 30000));
    const std::string named3 = TestSupport::GzipMemberNamingItsLength(tar.substr(100000));
    std::string namedDamaged = named2;
    namedDamaged[CoreSystem::GzipMemberLength::kHeaderSize] = 0x07;  // a block of the reserved type
    auto with = [](std::string bytes, size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };

    struct Case {
        const char* what;
        std::string stream;
        uint64_t length;  // more than the stream: the stream ends early
    } cases[] = {
        {"whole", gz, gz.size()},
        {"empty", "", 0},
        {"not an archive", "just some text, not an archive", 30},
        {"plain tar", tar, tar.size()},
        {"cut after 5 bytes", gz.substr(0, 5), 5},
        {"cut after the fixed header", gz.substr(0, 10), 10},
        {"cut in the middle", gz.substr(0, gz.size() / 2), gz.size() / 2},
        {"cut near the end of the data", gz.substr(0, trailer - 12), trailer - 12},
        {"no trailer", gz.substr(0, trailer), trailer},
        {"trailer cut", gz.substr(0, gz.size() - 1), gz.size() - 1},
        {"stream shorter than its length", gz.substr(0, gz.size() / 2), gz.size()},
        {"stream short by one byte", gz.substr(0, gz.size() - 1), gz.size()},
        {"damaged deflate data", damaged, damaged.size()},
        {"garbage after the member", gz + "garbage after the member", gz.size() + 24},
        {"zeros after the member", gz + std::string(100, '\0'), gz.size() + 100},
        {"a partial header after the member", gz + gz.substr(0, 5), gz.size() + 5},
        {"a bare header after the member", gz + gz.substr(0, 10), gz.size() + 10},
        {"two members", firstHalf + secondHalf, firstHalf.size() + secondHalf.size()},
        {"second member cut", firstHalf + secondHalf.substr(0, 2000), firstHalf.size() + 2000},
        {"empty members around", GzipMember("") + gz + GzipMember(""), gz.size() + 40},
        {"every header field", withFields, withFields.size()},
        {"header CRC wrong (not checked)", badHeaderCrc, badHeaderCrc.size()},
        {"header cut in the name", withFields.substr(0, 26), 26},
        {"reserved flag", with(gz, TestSupport::kGzipFlagsAt, 0x20), gz.size()},
        {"another method", with(gz, 2, 7), gz.size()},
        {"extra flag without an extra field", with(gz, TestSupport::kGzipFlagsAt, 0x04), gz.size()},
        {"gzip of no tar", GzipMember("this is not a tar archive at all\n"), 0},
        {"gzip of zeros", GzipMember(std::string(20480, '\0')), 0},
        {"tar cut before its end", GzipMember(tar.substr(0, tar.size() - 9000)), 0},
        {"tar cut in an entry", GzipMember(tar.substr(0, 60000)), 0},
        {"stored blocks", GzipMember(tar, stored), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t length = c.length ? c.length : c.stream.size();
        Outcome expected = Extract(c.stream, length, ArchiveManager::Decoder::Libarchive);
        if (c.stream == damaged) {
            EXPECT_NE(expected.printed.find("gzip decompression failed"), std::string::npos) << expected;
        }
        EXPECT_EQ(Extract(c.stream, length, ArchiveManager::Decoder::Fastest), expected);
        EXPECT_EQ(Extract(c.stream, length, ArchiveManager::Decoder::Zlib), expected);
    }

    // Members that name their length are read ahead while other threads decode them: the same is
    // printed and written, and the progress at the end is the same where the stream is whole;
    // where it is not, it may have gone on past the fault, as far as the stream was read.
    struct NamedCase {
        const char* what;
        std::string stream;
    } namedCases[] = {
        {"members naming their length", named1 + named2 + named3},
        {"a named member cut", named1 + named2 + named3.substr(0, 3000)},
        {"a named member damaged", named1 + namedDamaged + named3},
        {"a named member naming too much", named1 + TestSupport::GzipMemberNamingItsLength(tar.substr(70000), 9)},
    };
    for (const NamedCase& c : namedCases) {
        SCOPED_TRACE(c.what);
        const Outcome expected = Extract(c.stream, c.stream.size(), ArchiveManager::Decoder::Libarchive);
        for (auto decoder : {ArchiveManager::Decoder::Fastest, ArchiveManager::Decoder::Zlib}) {
            const Outcome outcome = Extract(c.stream, c.stream.size(), decoder);
            EXPECT_EQ(outcome.succeeded, expected.succeeded);
            EXPECT_EQ(outcome.printed, expected.printed);
            EXPECT_EQ(outcome.written, expected.written);
            if (expected.succeeded) {
                EXPECT_EQ(outcome.lastDone, expected.lastDone);
            } else {
                EXPECT_GE(outcome.lastDone, expected.lastDone);
            }
        }
    }

    // A trailer that does not match its data: libarchive does not look, we fail the fill that
    // holds it.
    for (const std::string& bad : {with(gz, trailer, static_cast<char>(gz[trailer] ^ 1)),
                                   with(gz, trailer + 4, static_cast<char>(gz[trailer + 4] ^ 1)), silentlyDamaged}) {
        EXPECT_TRUE(Extract(bad, bad.size(), ArchiveManager::Decoder::Libarchive).succeeded);
        for (auto decoder : {ArchiveManager::Decoder::Fastest, ArchiveManager::Decoder::Zlib}) {
            Outcome outcome = Extract(bad, bad.size(), decoder);
            EXPECT_FALSE(outcome.succeeded);
            EXPECT_NE(outcome.printed.find("() - gzip trailer does not match the data\n"), std::string::npos)
                << outcome;
        }
    }
}

}  // namespace
