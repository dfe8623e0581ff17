// Restoring the current data of a backup file into another file.

#include "tests/backup/BackupFileTest.h"

#include <unistd.h>

namespace BackupTest {
namespace {

using CoreSystem::BackupFile;

// Lies outside the backup's folder, so it never shows up in Names().
const char* const kRestored = "/fs/etfs/nvdata/restored";
// The file a link at the destination points to; it must keep its content.
const char* const kPrecious = "/fs/etfs/config/precious";

struct RestoreCase {
    const char* name;
    // kNoBackup writes nothing; kRefusedCopy leaves only a hand-made copy 0, with no link, whose
    // bytes run past its length field.
    enum { kData, kEmptyData, kNoBackup, kRefusedCopy } backup;
    enum { kAbsent, kOldFile, kLinkToPrecious, kNoFolder } destination;
    // What RestoreTo is expected to return.
    bool restored;
};

class BackupRestoreTest : public BackupFileTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(BackupRestoreTest, ReplacesTheDestinationOnlyWithTheWholeData)
{
    const RestoreCase& c = GetParam();
    const std::string data(3000, 'd');
    BackupFile source(kPath);
    if (c.backup == RestoreCase::kData) {
        source.Write(static_cast<uint32_t>(data.size()), data.data());
    } else if (c.backup == RestoreCase::kEmptyData) {
        source.Write(0, nullptr);
    } else if (c.backup == RestoreCase::kRefusedCopy) {
        // The length field says 3000 but 3001 data bytes follow, and the case expects the restore
        // to fail.
        WriteFile(CopyPath(0), CopyBytes(3, data) + "x");
    }
    std::string destination = kRestored;
    if (c.destination == RestoreCase::kOldFile) {
        WriteFile(kRestored, "old content");
    } else if (c.destination == RestoreCase::kLinkToPrecious) {
        WriteFile(kPrecious, "precious");
        ASSERT_EQ(::symlink(Host(kPrecious).c_str(), Host(kRestored).c_str()), 0);
    } else if (c.destination == RestoreCase::kNoFolder) {
        // This folder is never created, so no file can be written there.
        destination = "/fs/etfs/missing/restored";
    }

    // A fresh object, so the restore reads what the writes left on disk.
    EXPECT_EQ(BackupFile(kPath).RestoreTo(destination), c.restored);
    if (c.restored) {
        // For kEmptyData the restored file exists but is empty, replacing "old content".
        EXPECT_EQ(ReadFile(destination), c.backup == RestoreCase::kData ? data : "");
    } else if (c.destination == RestoreCase::kOldFile) {
        EXPECT_EQ(ReadFile(kRestored), "old content");
    } else {
        EXPECT_FALSE(Exists(destination));
    }
    // Whether or not the restore succeeded, the link's target is never written through.
    if (c.destination == RestoreCase::kLinkToPrecious) {
        EXPECT_EQ(ReadFile(kPrecious), "precious");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRestoreTest,
    ::testing::Values(RestoreCase{"NewFile", RestoreCase::kData, RestoreCase::kAbsent, true},
                      RestoreCase{"OverOldFile", RestoreCase::kData, RestoreCase::kOldFile, true},
                      RestoreCase{"EmptyData", RestoreCase::kEmptyData, RestoreCase::kOldFile, true},
                      // A link at the destination is replaced, not written through.
                      RestoreCase{"OverLink", RestoreCase::kData, RestoreCase::kLinkToPrecious, true},
                      RestoreCase{"NoBackup", RestoreCase::kNoBackup, RestoreCase::kOldFile, false},
                      RestoreCase{"RefusedCopy", RestoreCase::kRefusedCopy, RestoreCase::kOldFile, false},
                      RestoreCase{"DestinationFolderMissing", RestoreCase::kData, RestoreCase::kNoFolder, false}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST_F(BackupFileTest, RestoreFailsWhenTheDestinationCannotBeWrittenOut)
{
    const std::string data(3000, 'd');
    BackupFile source(kPath);
    source.Write(static_cast<uint32_t>(data.size()), data.data());
    WriteFile(kRestored, "old content");
    bool restored;
    {
        // The 1000-byte limit sits below the 3000 data bytes, so writing out fails part way. The
        // limit ends before the reads that follow.
        TestSupport::ScopedFileSizeLimit limit(1000);
        restored = source.RestoreTo(kRestored);
    }
    EXPECT_FALSE(restored);
    // A failed write must leave the old destination file whole.
    EXPECT_EQ(ReadFile(kRestored), "old content");
}

}  // namespace
}  // namespace BackupTest
