/*
 * Runs ArchiveManager over a slice of an in-memory stream and captures stdout and the progress,
 * before and after callbacks. The tests check several things: the files, links, modes and times
 * written; progress reported in 4096-byte steps, with a CRC over exactly the bytes in the slice;
 * whole blocks from the read callback and a fatal error on a short stream; failures reported with
 * their message; one failed entry not stopping the rest; UTF-8 names; ReadEntry; which paths are
 * removed before being written; and a final mode applied to a subtree.
 */
#include "CoreSystem/ArchiveHandles.h"
#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/CRC32.h"
#include "CoreSystem/Utilities.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ReadLink.h"

#include <archive.h>
#include <sys/stat.h>

#include <clocale>
#include <sstream>

namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::RandomBytes;
using TestSupport::ReadLink;
using TestSupport::SymbolicLink;
using CoreSystem::ArchiveManager;

// One instance per test. before receives entry names as stored in the archive, after receives the
// full destination paths, and progress receives (total, done) pairs.
struct Seen {
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
};

// Extract passes &seen as the single user pointer shared by all three callbacks.
void OnProgress(uint32_t total, uint32_t done, void* user)
{
    static_cast<Seen*>(user)->progress.emplace_back(total, done);
}
void OnBefore(const char* path, void* user) { static_cast<Seen*>(user)->before.push_back(path); }
void OnAfter(const char* path, void* user) { static_cast<Seen*>(user)->after.push_back(path); }

class ArchiveExtractTest : public TestSupport::DeviceTest {
protected:
    // Extracts the bytes [offset, offset + length) of the stream into the destination.
    bool Extract(const std::string& stream, uint64_t offset, uint64_t length, const char* destination,
                 bool crc = false, uint32_t* crcOut = nullptr)
    {
        std::istringstream source(stream);
        ArchiveManager manager(source, offset, length);
        TestSupport::StdoutCapture capture;
        // The return value is a CRC only when crc is true; otherwise it is expected to be 0.
        uint32_t result = manager.Extract(crc, destination, OnProgress, OnBefore, OnAfter, &seen);
        output = capture.Text();
        if (crcOut) {
            *crcOut = result;
        } else {
            EXPECT_EQ(result, 0u);
        }
        // Success is judged by Succeeded(), not by the return value.
        return manager.Succeeded();
    }

    Seen seen;
    std::string output;
};

TEST_F(ArchiveExtractTest, WritesEntriesBelowTheDestinationAndReportsThem)
{
    // A read-only file already sits where an entry will land, to show that it gets replaced.
    WriteFile("/tmp/etc.conf", "old");
    ::chmod(Host("/tmp/etc.conf").c_str(), 0444);
    std::string archive = BuildTarGz({Folder("bin/"), File("bin/tool", "#!tool", 0755), File("etc.conf", "new"),
                                      SymbolicLink("bin/alias", "tool")});

    ASSERT_TRUE(Extract(archive, 0, archive.size(), "/tmp/")) << output;

    EXPECT_EQ(ReadFile("/tmp/bin/tool"), "#!tool");
    EXPECT_EQ(ReadFile("/tmp/etc.conf"), "new");  // the read-only file was replaced
    EXPECT_EQ(ReadLink(Host("/tmp/bin/alias")), "tool");
    struct stat info;
    ASSERT_EQ(::stat(Host("/tmp/bin/tool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1500000000);  // modification times are restored
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(seen.before, (std::vector<std::string>{"bin/", "bin/tool", "etc.conf", "bin/alias"}));
    EXPECT_EQ(seen.after, (std::vector<std::string>{"/tmp/bin/", "/tmp/bin/tool", "/tmp/etc.conf", "/tmp/bin/alias"}));
    EXPECT_EQ(output, "");
}

TEST_F(ArchiveExtractTest, ReadsOnlyItsPartOfTheStreamInBlocksWithProgressAndCrc)
{
    std::string archive = BuildTarGz({File("big.bin", RandomBytes(20000, 7)), File("small", "s")});
    // 600 random bytes come before the archive and 300 after, so both the CRC and the file
    // contents prove that only [600, 600 + archive size) was read.
    std::string stream = RandomBytes(600, 1) + archive + RandomBytes(300, 2);

    uint32_t crc = 0;
    ASSERT_TRUE(Extract(stream, 600, archive.size(), "/data/", true, &crc)) << output;

    CoreSystem::CRC32 check;
    EXPECT_EQ(crc, check.Compute(check.StartValue(), archive.data(), archive.size()));
    EXPECT_EQ(ReadFile("/data/big.bin"), RandomBytes(20000, 7));
    EXPECT_EQ(ReadFile("/data/small"), "s");
    const uint32_t total = static_cast<uint32_t>(archive.size());
    // One call per 4096-byte block. For example, a 9000-byte archive reports done values of 4096,
    // 8192 and 9000; total is the slice's length, not the stream's.
    ASSERT_GE(seen.progress.size(), (archive.size() + 4095) / 4096);
    for (size_t i = 0; i < seen.progress.size(); ++i) {
        EXPECT_EQ(seen.progress[i].first, total);
        EXPECT_EQ(seen.progress[i].second, std::min<uint64_t>(4096 * (i + 1), total)) << "call " << i;
    }
}

TEST_F(ArchiveExtractTest, ReadCallbackHandsWholeBlocksAndFailsOnAShortStream)
{
    // A real libarchive handle, needed only to carry error strings; the static callbacks receive
    // the manager as client data.
    CoreSystem::ArchiveReadHandle reader(archive_read_new());
    archive* handle = reader.get();
    std::string stream = RandomBytes(10600, 3);
    std::istringstream source(stream);
    ArchiveManager manager(source, 600, 10000);
    ASSERT_EQ(ArchiveManager::ReadOpenCallback(handle, &manager), ARCHIVE_OK);
    const void* block = nullptr;
    // 10000 bytes after offset 600 arrive as 4096 + 4096 + 1808; the 0 that follows marks the end.
    for (size_t expected : {4096u, 4096u, 1808u, 0u}) {
        ssize_t got = ArchiveManager::ReadCallback(handle, &manager, &block);
        ASSERT_EQ(got, static_cast<ssize_t>(expected));
    }

    // 5000 bytes where 10000 were promised: the second block is an error, not stale bytes.
    std::istringstream shortSource(stream.substr(0, 5600));
    ArchiveManager shortManager(shortSource, 600, 10000);
    ASSERT_EQ(ArchiveManager::ReadOpenCallback(handle, &shortManager), ARCHIVE_OK);
    EXPECT_EQ(ArchiveManager::ReadCallback(handle, &shortManager, &block), 4096);
    EXPECT_EQ(std::string(static_cast<const char*>(block), 4096), stream.substr(600, 4096));
    // The second block needs 4096 bytes but only 904 remain, so the callback returns ARCHIVE_FATAL
    // with a "short read" error instead of a partial block.
    EXPECT_EQ(ArchiveManager::ReadCallback(handle, &shortManager, &block), ARCHIVE_FATAL);
    EXPECT_NE(std::string(archive_error_string(handle)).find("short read"), std::string::npos);
}

TEST_F(ArchiveExtractTest, DamagedStreamsAreReportedAsFailures)
{
    // The second member is large enough that the first is written before the damage is met.
    std::string archive = BuildTarGz({File("first", "one"), File("second", RandomBytes(200000, 9))});
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    }
    // The text compresses well, and the test expects the XOR over 64 bytes in the middle of the
    // gzip stream to fall after the first entry, which is why firstStays is true.
    std::string corrupt = BuildTarGz({File("first", "one"), File("second", text)});
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    }
    struct Case {
        const char* what;
        std::string stream;
        uint64_t length;
        bool firstStays;
    } cases[] = {
        {"truncated gzip", archive.substr(0, archive.size() / 2), archive.size() / 2, true},
        {"length past the end of the stream", archive.substr(0, archive.size() / 2), archive.size(), true},
        {"damaged compressed data", corrupt, corrupt.size(), true},
        {"not a gzip stream", "just some text, not an archive", 30, false},
        {"empty stream", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, named by its index, so a "first" left by one case cannot
        // count for another.
        std::string folder = std::string("/out/") + std::to_string(&c - cases) + "/";
        EXPECT_FALSE(Extract(c.stream, 0, c.length, folder.c_str()));
        EXPECT_NE(output.find("archive_read_"), std::string::npos) << output;
        // The first entry stays only where the damage comes after it; with no recognisable gzip
        // stream, nothing is written.
        EXPECT_EQ(Exists(folder + "first"), c.firstStays);
    }
}

TEST_F(ArchiveExtractTest, AFailedHeaderWriteLeavesLaterEntriesWritable)
{
    // A name longer than the file system takes cannot be created.
    std::string tooLong(300, 'n');
    std::string archive = BuildTarGz({File("first", "x"), File(tooLong, "y"), File("later", "z"), Folder("sub/"),
                                      File("sub/last", "w")});

    // The run counts as failed overall, yet every other entry is written, including a folder and a
    // file inside it that come after the failure.
    EXPECT_FALSE(Extract(archive, 0, archive.size(), "/tmp/"));

    EXPECT_NE(output.find("archive_write_header() - "), std::string::npos) << output;
    EXPECT_EQ(ReadFile("/tmp/first"), "x");
    EXPECT_EQ(ReadFile("/tmp/later"), "z");
    EXPECT_EQ(ReadFile("/tmp/sub/last"), "w");
    // The entry that was not written is not reported as written.
    EXPECT_EQ(seen.after, (std::vector<std::string>{"/tmp/first", "/tmp/later", "/tmp/sub/", "/tmp/sub/last"}));
}

TEST_F(ArchiveExtractTest, UTF8NamesOfAPaxArchiveAreWrittenAsTheyAre)
{
    // As the programs run: with a UTF-8 character type.
    ASSERT_TRUE(CoreSystem::Utilities::UseUtf8CharacterType());
    std::string archive = BuildTarGz({Folder("Grüße/"), File("Grüße/café.txt", "crème"), File("日本.txt", "x")});

    bool extracted = Extract(archive, 0, archive.size(), "/tmp/");
    // Reset before the ASSERT, so a failed assertion, which returns early, cannot leave the UTF-8
    // character type in place for later tests.
    std::setlocale(LC_CTYPE, "C");
    ASSERT_TRUE(extracted) << output;

    EXPECT_EQ(ReadFile("/tmp/Grüße/café.txt"), "crème");
    EXPECT_EQ(ReadFile("/tmp/日本.txt"), "x");
    EXPECT_EQ(seen.after, (std::vector<std::string>{"/tmp/Grüße/", "/tmp/Grüße/café.txt", "/tmp/日本.txt"}));
    EXPECT_EQ(output, "");
}

TEST_F(ArchiveExtractTest, ReadEntryReturnsTheFirstMemberOfThatName)
{
    WriteFile("/fs/etfs/pack.tgz", BuildTarGz({File("a", "first"), File("b", "bee"), File("a", "second")}));
    char buffer[64] = {};

    // The size is returned; the first "a" ("first", 5 bytes) wins over the later "second".
    EXPECT_EQ(ArchiveManager::ReadEntry("/fs/etfs/pack.tgz", "a", buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "first");
    // A 2-byte buffer cuts "bee" to "be" and returns 2.
    EXPECT_EQ(ArchiveManager::ReadEntry("/fs/etfs/pack.tgz", "b", buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "be");
    // A missing entry returns 0, while a missing archive or an empty path returns a negative
    // value.
    EXPECT_EQ(ArchiveManager::ReadEntry("/fs/etfs/pack.tgz", "missing", buffer, sizeof buffer), 0);
    EXPECT_LT(ArchiveManager::ReadEntry("/fs/etfs/absent.tgz", "a", buffer, sizeof buffer), 0);
    EXPECT_LT(ArchiveManager::ReadEntry("", "a", buffer, sizeof buffer), 0);
}

// A path the extraction knows to be new (its folder was not there before, and no entry was
// written there yet) is not cleared before it is written; anything else is.
TEST_F(ArchiveExtractTest, OnlyPathsThatMayStandAreClearedBeforeTheyAreWritten)
{
    WriteFile("/work/old/c", "old");
    const std::string archive =
        BuildTarGz({Folder("new/"), File("new/a", "1"), Folder("new/sub/"), File("new/sub/b", "2"),
                    File("new/sub/b", "3"), File("deep/x/y", "4"), File("old/c", "5")});
    // Records the file operations under /work/, so the Remove steps can be listed afterwards.
    TestSupport::FileFaultPlan plan("/work/");

    EXPECT_TRUE(Extract(archive, 0, archive.size(), "/work/")) << output;

    std::vector<std::string> cleared;
    for (const auto& step : plan.Seen()) {
        if (step.operation == TestSupport::FileFaultPlan::Operation::Remove) {
            cleared.push_back(step.path);
        }
    }
    // "/work/new" is cleared because /work/ already existed, and "old/c" is cleared because it
    // already existed. The second "new/sub/b" is cleared because an entry was already written
    // there. The first new/sub/b, new/a and deep/x/y are not cleared because their folders were
    // made by this extraction.
    EXPECT_EQ(cleared, (std::vector<std::string>{"/work/new", "/work/new/sub/b", "/work/old/c"}));
    // Of the two entries with the same name, the later one wins.
    EXPECT_EQ(ReadFile("/work/new/sub/b"), "3");
    EXPECT_EQ(ReadFile("/work/deep/x/y"), "4");
    EXPECT_EQ(ReadFile("/work/old/c"), "5");
}

// With a final mode, the tree comes out as a mode walk over it would leave it: every file,
// folder (also those made on the way) and hard-linked file at the mode, links as they are,
// and entries outside the tree as without it.
TEST_F(ArchiveExtractTest, AFinalModeIsGivenToTheTreeAsItIsWritten)
{
    Member folder = Folder("t/");
    folder.mode = 0700;
    const std::string archive = BuildTarGz({folder, File("t/a", "1", 0600), File("t/deep/b", "2", 0400),
                                            SymbolicLink("t/l", "a"), File("out/c", "3", 0640),
                                            HardLink("t/h2", "out/c"), File("out/d", "4", 0640)});
    MakeFolder("/work/");
    std::istringstream source(archive);
    ArchiveManager manager(source, 0, archive.size());
    // The mode applies to everything under /work/t/, overriding the folder's own 0700 and the
    // files' own modes.
    manager.SetFinalMode("/work/t/", 0777);
    TestSupport::StdoutCapture capture;
    manager.Extract(false, "/work/", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Succeeded()) << capture.Text();

    // lstat checks the link itself rather than its target; a missing path yields 0, so it fails
    // every mode check.
    auto mode = [this](const std::string& path) {
        struct stat info;
        return ::lstat(Host(path).c_str(), &info) == 0 ? info.st_mode : 0;
    };
    // This includes t/deep, which was made on the way to t/deep/b, and t/h2, which is a hard link.
    for (const char* path : {"/work/t", "/work/t/a", "/work/t/deep", "/work/t/deep/b", "/work/t/h2"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mode(path) & 07777, 0777u);
    }
    EXPECT_TRUE(S_ISLNK(mode("/work/t/l")));
    // Outside the tree the archive's modes stand (less the umask), but for the file a hard link
    // in the tree shares, as the walk would have left it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode("/work/out") & 07777, 0777u & ~mask);
    EXPECT_EQ(mode("/work/out/d") & 07777, 0640u & ~mask);
    // out/c shares its file with t/h2, so giving t/h2 the final mode changes out/c as well.
    EXPECT_EQ(mode("/work/out/c") & 07777, 0777u);
}

}  // namespace
