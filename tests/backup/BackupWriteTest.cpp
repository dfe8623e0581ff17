// Writing copies in turn: the bytes of the first writes, a write that fails half-way, and writers
// killed part way.

#include "tests/backup/BackupFileTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/KillAtRename.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace BackupTest {
namespace {

using CoreSystem::BackupFile;

TEST_F(BackupFileTest, WritesAlternateBetweenTheCopiesBehindARelativeLink)
{
    const mode_t mask = ::umask(0);
    BackupFile backup(kPath);
    backup.Write(5, "hello");
    EXPECT_EQ(ReadFile(CopyPath(0)), std::string("\xE9\x03\0\0\x05\0\0\0hello", 13));
    EXPECT_EQ(LinkTarget(), "favourites_0");
    EXPECT_FALSE(Exists(CopyPath(1)));
    struct stat info;
    ASSERT_EQ(::stat(Host(CopyPath(0)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    ::umask(mask);

    backup.Write(6, "world!");
    EXPECT_EQ(ReadFile(CopyPath(1)), std::string("\xEA\x03\0\0\x06\0\0\0world!", 14));
    EXPECT_EQ(ReadFile(CopyPath(0)), std::string("\xE9\x03\0\0\x05\0\0\0hello", 13));
    EXPECT_EQ(LinkTarget(), "favourites_1");

    // A new object that reads first goes on from the stored counter, back to copy 0.
    BackupFile later(kPath);
    BackupFile::ReadHandle handle;
    ASSERT_TRUE(later.OpenForRead(handle));
    EXPECT_EQ(handle.dataLength, 6u);
    later.Write(0, nullptr);
    EXPECT_EQ(ReadFile(CopyPath(0)), std::string("\xEB\x03\0\0\0\0\0\0", 8));
    EXPECT_EQ(LinkTarget(), "favourites_0");
    EXPECT_EQ(Names(), (std::set<std::string>{"favourites", "favourites_0", "favourites_1"}));
}

TEST_F(BackupFileTest, RemoveDeletesTheLinkAndBothCopiesOnly)
{
    WriteFile(std::string(kFolder) + "/favourites_2", "not ours");
    BackupFile backup(kPath);
    backup.Write(5, "hello");
    backup.Write(5, "again");
    backup.Remove();
    EXPECT_EQ(Names(), std::set<std::string>{"favourites_2"});
    std::string data;
    EXPECT_FALSE(ReadBack(data));
}

struct FailureCase {
    const char* name;
    int earlierWrites;  // 1: only copy 0 holds data; 2: both, copy 1 the newer
    bool linkLost;      // the link was already gone before the failing write
};

class BackupWriteFailureTest : public BackupFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackupWriteFailureTest, ThePreviousDataStaysReadable)
{
    const FailureCase& c = GetParam();
    const std::string previous = c.earlierWrites == 1 ? "first" : "second";
    const int kept = c.earlierWrites - 1;
    BackupFile backup(kPath);
    backup.Write(5, "first");
    if (c.earlierWrites == 2) {
        backup.Write(6, "second");
    }
    if (c.linkLost) {
        ASSERT_EQ(::unlink(Host(kPath).c_str()), 0);
    }
    const std::string keptBytes = ReadFile(CopyPath(kept));

    const std::string big(100, 'b');
    {
        // The flash fills up 12 bytes into the new copy.
        TestSupport::ScopedFileSizeLimit limit(12);
        backup.Write(static_cast<uint32_t>(big.size()), big.data());
    }
    EXPECT_FALSE(Exists(kPath));
    EXPECT_EQ(ReadFile(CopyPath(kept)), keptBytes);
    for (const std::string& name : Names()) {
        EXPECT_TRUE(name == "favourites_0" || name == "favourites_1") << name << " left behind";
    }
    std::string data;
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, previous);
    EXPECT_EQ(LinkTarget(), CopyName(kept));

    // The next write goes through and wins, with the link or without it.
    backup.Write(5, "third");
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, "third");
    ASSERT_EQ(::unlink(Host(kPath).c_str()), 0);
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, "third");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BackupWriteFailureTest,
    ::testing::Values(FailureCase{"OneCopyWithLink", 1, false}, FailureCase{"OneCopyLinkLost", 1, true},
                      FailureCase{"TwoCopiesWithLink", 2, false}, FailureCase{"TwoCopiesLinkLost", 2, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Writers killed (SIGKILL) while they write: the next write removes what they left of their
// fresh files, and the data stays readable throughout.
TEST_F(BackupFileTest, TheNextWriteRemovesWhatKilledWritersLeft)
{
    BackupFile(kPath).Write(5, "first");
    const std::set<std::string> own{"favourites", "favourites_0", "favourites_1"};

    // Killed at a chosen moment: the new copy written out in full, not yet renamed into place.
    TestSupport::ChildProcess chosen([] {
        TestSupport::KillAtRename("/favourites_1", false);
        BackupFile(kPath).Write(6, "second");
        return 0;
    });
    ASSERT_EQ(chosen.Wait(), 128 + SIGKILL);
    EXPECT_EQ(Names().size(), 2u);  // copy 0 and the killed writer's fresh file
    std::string data;
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, "first");
    BackupFile(kPath).Write(5, "third");
    EXPECT_EQ(Names(), own);

    // Killed at random moments of a loop of writes.
    TestSupport::SharedArea<std::atomic<int>> writes;
    ASSERT_TRUE(writes.Valid());
    std::mt19937 random(20261216);
    for (int kill = 0; kill < 30; ++kill) {
        writes->store(0);
        TestSupport::ChildProcess writer([&writes] {
            BackupFile backup(kPath);
            for (int i = 0;; ++i) {
                const std::string text = "loop " + std::to_string(i);
                backup.Write(static_cast<uint32_t>(text.size()), text.data());
                writes->fetch_add(1);
            }
            return 0;
        });
        ASSERT_TRUE(TestSupport::Eventually([&writes] { return writes->load() > 0; }));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        writer.Kill();
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL);
        ASSERT_TRUE(ReadBack(data)) << "after kill " << kill;
        EXPECT_EQ(data.rfind("loop ", 0), 0u) << data;
    }
    BackupFile(kPath).Write(4, "last");
    EXPECT_EQ(Names(), own);
    EXPECT_TRUE(ReadBack(data));
    EXPECT_EQ(data, "last");

    // Removing the backup file removes a killed writer's fresh file too.
    const std::string next = BackupFile::GetWritePath(kPath);
    TestSupport::ChildProcess beforeRemove([&next] {
        TestSupport::KillAtRename(next, false);
        BackupFile(kPath).Write(4, "gone");
        return 0;
    });
    ASSERT_EQ(beforeRemove.Wait(), 128 + SIGKILL);
    EXPECT_EQ(Names().size(), 3u);  // both copies and the fresh file; the link went first
    BackupFile(kPath).Remove();
    EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace BackupTest
