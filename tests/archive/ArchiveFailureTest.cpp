// Extraction onto a file system that fails: the cause of each failure reaches the failure
// callback in device terms, and a file whose data did not come out whole does not stay.

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/BackgroundSync.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"
#include "tests/support/GzipBuilder.h"

#include "CoreSystem/ArchiveHandles.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using CoreSystem::ArchiveManager;
using TestSupport::BuildTar;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::FileFaultPlan;
using Operation = Platform::FileFaults::Operation;

using Failures = std::vector<std::pair<std::string, std::string>>;

void OnFailure(const char* path, const char* reason, void* user)
{
    static_cast<Failures*>(user)->emplace_back(path, reason);
}

class ArchiveFailureTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeFolder("/fs/etfs");
    }

    // finalMode: the mode every file gets as it is written (0: the archive's).
    bool Extract(const std::string& archive, bool syncWhileWriting = false, mode_t finalMode = 0)
    {
        std::istringstream source(archive);
        ArchiveManager manager(source, 0, archive.size());
        manager.SetFailureCallback(OnFailure);
        manager.SetSyncWhileWriting(syncWhileWriting);
        if (finalMode != 0) {
            manager.SetFinalMode("/fs/etfs/", finalMode);
        }
        TestSupport::StdoutCapture quiet;
        manager.Extract(false, "/fs/etfs/", nullptr, nullptr, nullptr, &failures);
        return manager.Succeeded();
    }

    uint64_t BytesBelow(const std::string& devicePath) const
    {
        uint64_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Host(devicePath))) {
            if (entry.is_regular_file()) {
                total += entry.file_size();
            }
        }
        return total;
    }

    Failures failures;
};

TEST_F(ArchiveFailureTest, ATruncatedEntryLeavesNoFileAndNothingOfTheSizeItsHeaderClaims)
{
    // The header claims 4 MiB; the archive ends after 8 KiB of the data.
    std::string tar = BuildTar({File("huge.bin", std::string(4u << 20, 'h')), File("after", "a")});
    std::string cut = tar.substr(0, 512 + 8192);
    EXPECT_FALSE(Extract(TestSupport::GzipMember(cut)));
    EXPECT_FALSE(Exists("/fs/etfs/huge.bin"));
    EXPECT_LT(BytesBelow("/fs/etfs"), 4096u);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0].first, "huge.bin");
    EXPECT_NE(failures[0].second, "");
}

TEST_F(ArchiveFailureTest, AFullFileSystemIsNamedAsSuch)
{
    // A real write past the limit: the system's own error, not one the fault hook made.
    std::string archive = BuildTarGz({File("small", "s"), File("big", std::string(64 * 1024, 'b'))});
    bool succeeded = true;
    {
        TestSupport::ScopedFileSizeLimit full(16 * 1024);
        succeeded = Extract(archive);
    }
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(ReadFile("/fs/etfs/small"), "s");
    EXPECT_FALSE(Exists("/fs/etfs/big"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "big");
    EXPECT_NE(failures[0].second.find("File too large"), std::string::npos) << failures[0].second;
    // No host path of the device root reaches the reason.
    EXPECT_EQ(failures[0].second.find(Root()), std::string::npos) << failures[0].second;
}

TEST_F(ArchiveFailureTest, EachWriteSideFailureIsToldWithItsCause)
{
    struct Case {
        Operation operation;
        int error;
        const char* reason;
        mode_t finalMode;  // the final mode, which the umask (022 here) cuts and fchmod restores
    };
    // The mode, the times and the close of a written file count as much as its data: a file
    // left at 0755 where 0777 was asked for, or one whose close reported a failure, is no file
    // of the archive.
    const Case cases[] = {
        {Operation::Create, EIO, "Can't create '/fs/etfs/b': Input/output error", 0},
        {Operation::Write, EIO, "Write failed: Input/output error", 0},
        {Operation::ChangeMode, EIO, "Can't set permissions of '/fs/etfs/b': Input/output error", 0777},
        {Operation::SetTimes, EIO, "Can't restore time of '/fs/etfs/b': Input/output error", 0},
        {Operation::Close, EIO, "Write failed: Input/output error", 0},
    };
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        failures.clear();
        FileFaultPlan plan;
        plan.OnlyMatching(c.operation, "/fs/etfs/b");
        plan.FailAll(c.error);
        EXPECT_FALSE(Extract(BuildTarGz({File("a", "1"), File("b", "2"), File("c", "3")}), false, c.finalMode));
        EXPECT_EQ(plan.Failed(), 1u);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], std::make_pair(std::string("b"), std::string(c.reason)));
        // The entries around it are written.
        EXPECT_EQ(ReadFile("/fs/etfs/a"), "1");
        EXPECT_EQ(ReadFile("/fs/etfs/c"), "3");
        EXPECT_FALSE(Exists("/fs/etfs/b"));
        std::filesystem::remove(Host("/fs/etfs/a"));
        std::filesystem::remove(Host("/fs/etfs/c"));
    }
    ::umask(mask);
}

// What is given after an entry's data (a folder's mode and times once everything inside it is
// written, a hard link's final mode, the final mode of the tree's folders at the end) counts as
// much as the data: the extraction fails with the cause told.
TEST_F(ArchiveFailureTest, EachFailureAfterTheDataFailsTheExtraction)
{
    struct Case {
        const char* what;
        std::vector<TestSupport::Member> members;
        mode_t finalMode;  // 0755, which the umask (022 here) leaves whole: no file of its own is chmodded
        Operation operation;
        const char* path;  // the operation fails on paths that hold this
        std::pair<std::string, std::string> failure;
    };
    const Case cases[] = {
        {"a folder's mode", {TestSupport::Folder("d/"), File("e", "1")}, 0, Operation::ChangeMode, "/fs/etfs/d",
         {"", "Can't set permissions of '/fs/etfs/d': Input/output error"}},
        {"a folder's times", {TestSupport::Folder("d/"), File("e", "1")}, 0, Operation::SetTimes, "/fs/etfs/d",
         {"", "Can't restore time of '/fs/etfs/d': Input/output error"}},
        {"a hard link's final mode", {File("f", "1"), TestSupport::HardLink("h", "f")}, 0755, Operation::ChangeMode,
         "/fs/etfs/h", {"h", "Can't set permissions of '/fs/etfs/h': Input/output error"}},
        {"the final folder's mode", {File("f", "1")}, 0755, Operation::ChangeMode, "/fs/etfs",
         {"", "Can't set permissions of '/fs/etfs': Input/output error"}},
    };
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        FileFaultPlan plan;
        plan.OnlyMatching(c.operation, c.path);
        plan.FailAll(EIO);
        EXPECT_FALSE(Extract(BuildTarGz(c.members), false, c.finalMode));
        EXPECT_EQ(plan.Failed(), 1u);
        EXPECT_EQ(failures, Failures{c.failure});
        std::filesystem::remove_all(Host("/fs/etfs"));
        MakeFolder("/fs/etfs");
    }
    ::umask(mask);
}

TEST_F(ArchiveFailureTest, AFileSystemThatCanTakeNoMoreStopsTheExtractionAtTheFirstFailure)
{
    // Out of inodes (bytes are left, so no entry is refused for its size first): every create
    // after the first that fails would fail too.
    struct Case {
        Operation operation;
        int error;
        const char* path;  // where the first failure falls
        const char* reason;
    };
    const Case cases[] = {
        {Operation::Create, ENOSPC, "/fs/etfs/d/e/f2", "Can't create '/fs/etfs/d/e/f2': No space left on device"},
        {Operation::Create, EDQUOT, "/fs/etfs/d/e/f2", "Can't create '/fs/etfs/d/e/f2': Disk quota exceeded"},
        {Operation::MakeFolder, ENOSPC, "/fs/etfs/g", "Can't create '/fs/etfs/g/h/0': No space left on device"},
    };
    std::vector<TestSupport::Member> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back(File("d/e/f" + std::to_string(i), "f"));
    }
    for (int i = 0; i < 50; ++i) {
        members.push_back(File("g/h/" + std::to_string(i), "x"));
    }
    const std::string archive = BuildTarGz(members);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::filesystem::remove_all(Host("/fs/etfs"));
        MakeFolder("/fs/etfs");
        failures.clear();
        FileFaultPlan plan;
        plan.OnlyMatching(c.operation, c.path);
        plan.FailAll(c.error);
        // The final mode: the folders found missing on the way get it at the end, but for those
        // never made.
        EXPECT_FALSE(Extract(archive, false, 0755));
        EXPECT_EQ(plan.Failed(), 1u);
        ASSERT_EQ(failures.size(), 2u);
        EXPECT_EQ(failures[0].second, c.reason);
        EXPECT_EQ(failures[1], std::make_pair(std::string(), std::string("The file system can take no more (") +
                                                                 std::strerror(c.error) + "): extraction stopped"));
        EXPECT_EQ(ReadFile("/fs/etfs/d/e/f1"), "f");
    }
}

TEST_F(ArchiveFailureTest, AFailedBackgroundSyncFailsTheExtraction)
{
    FileFaultPlan plan;
    plan.OnlyMatching(Operation::SyncFileSystem, "/fs/etfs/");
    plan.FailAll(EIO);
    // More than one batch of the background sync.
    std::string big(CoreSystem::BackgroundSync::kBatch + 4096, '\0');
    EXPECT_FALSE(Extract(BuildTarGz({File("zeros", big)}), true));
    EXPECT_GE(plan.Failed(), 1u);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back(), std::make_pair(std::string(), std::string("Sync failed: Input/output error")));
}

// A sparse entry of a pax archive of 64 KiB: 4 KiB of data at each offset given ('d', 'e', ...),
// holes between and after them.
std::string SparseTarGz(const std::vector<int64_t>& dataAt)
{
    std::vector<char> buffer(1u << 20);
    size_t used = 0;
    CoreSystem::ArchiveWriteHandle writer(archive_write_new());
    archive_write_set_format_pax(writer.get());
    archive_write_add_filter_gzip(writer.get());
    archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
    CoreSystem::ArchiveEntryHandle entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), "sparse");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), 64 * 1024);
    for (int64_t at : dataAt) {
        archive_entry_sparse_add_entry(entry.get(), at, 4096);
    }
    archive_write_header(writer.get(), entry.get());
    // The writer takes the whole file and leaves out what falls in the holes.
    std::string content(64 * 1024, '\0');
    for (size_t i = 0; i < dataAt.size(); ++i) {
        content.replace(static_cast<size_t>(dataAt[i]), 4096, std::string(4096, static_cast<char>('d' + i)));
    }
    archive_write_data(writer.get(), content.data(), content.size());
    archive_write_close(writer.get());
    return std::string(buffer.data(), used);
}

TEST_F(ArchiveFailureTest, AFileEndingInAHoleStillGetsItsWholeSize)
{
    EXPECT_TRUE(Extract(SparseTarGz({0})));
    std::string content = ReadFile("/fs/etfs/sparse");
    ASSERT_EQ(content.size(), 64u * 1024);
    EXPECT_EQ(content.substr(0, 4096), std::string(4096, 'd'));
    EXPECT_EQ(content.substr(4096), std::string(60 * 1024, '\0'));
}

// Data after a hole lands where it belongs.
TEST_F(ArchiveFailureTest, DataAfterAHoleLandsWhereItBelongs)
{
    EXPECT_TRUE(Extract(SparseTarGz({0, 32 * 1024})));
    std::string content = ReadFile("/fs/etfs/sparse");
    ASSERT_EQ(content.size(), 64u * 1024);
    EXPECT_EQ(content.substr(0, 4096), std::string(4096, 'd'));
    EXPECT_EQ(content.substr(4096, 28 * 1024), std::string(28 * 1024, '\0'));
    EXPECT_EQ(content.substr(32 * 1024, 4096), std::string(4096, 'e'));
    EXPECT_EQ(content.substr(36 * 1024), std::string(28 * 1024, '\0'));
}

// A sparse map whose data reaches past the size the header claims, from beyond it or from inside
// it, is refused: a file is never more than its header claims, and none is left.
TEST_F(ArchiveFailureTest, DataPastTheClaimedSizeLeavesNoFile)
{
    const struct {
        const char* what;
        uint64_t claimed;
        uint64_t dataAt;
    } cases[] = {
        {"beyond the claim", 1024, 1u << 20},
        {"from inside the claim", 8192, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        EXPECT_FALSE(Extract(TestSupport::GzipMember(TestSupport::BuildSparseTar("big", c.claimed, c.dataAt, 8192))));
        EXPECT_FALSE(Exists("/fs/etfs/big"));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], std::make_pair(std::string("big"), std::string("Write failed: File too large")));
    }
}

}  // namespace
