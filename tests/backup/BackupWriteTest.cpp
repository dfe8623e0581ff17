// Writing copies in turn: the bytes of the first writes, and a write that fails half-way.

#include "BackupFileTest.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace BackupTest
