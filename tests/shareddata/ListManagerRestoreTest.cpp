// The owner restoring lists from their backup files, and the snapshots of the default data that
// decide whether a backup still applies.

#include "tests/support/ListManagerFixture.h"

#include "CoreSystem/SharedData/ListManagerRowCursor.h"

#include <unistd.h>

#include <cstring>

namespace ListManagerTest {
namespace {

constexpr uint32_t kVolatile = 20;
constexpr uint32_t kPersistent = 21;
const std::vector<Definition> kDefinitions = {
    {kVolatile, 3, 16, false, "defaults-v"},
    {kPersistent, 3, 16, true, "defaults-p"},
};
const std::vector<uint32_t> kFreshOffsets = {40, 56, 72};

class ListRestoreTest : public ListManagerFixture {
protected:
    void SetUp() override
    {
        ListManagerFixture::SetUp();
        Publish(kDefinitions);
        ASSERT_TRUE(CreateLists());
    }

    // List 20 with rows "b" and "c" in a rotated table (56, 72, 40) and the cursor on "c".
    std::vector<uint8_t> EditedList()
    {
        ListManager::Clear(kVolatile);
        std::memcpy(ListManager::ListOffsets(&Header(kVolatile)), kFreshOffsets.data(), 12);
        AddRows(kVolatile, {"a", "b", "c"});
        ListManager::DeleteRow(kVolatile, 0);
        ListManager::RowCursor(kVolatile, true).SetCursor(1);
        return ObjectBytes(kVolatile);
    }

    // A restart of the device: the owner makes the lists again from what the folders hold.
    void Restart()
    {
        DropLists(kDefinitions);
        ASSERT_TRUE(CreateLists());
    }

    bool IsRestored()
    {
        return Header(kVolatile).rowCount == 2 && Offsets(kVolatile) == std::vector<uint32_t>{56, 72, 40};
    }

    void ExpectEmpty(uint32_t listId)
    {
        const ListManager::ListHeader_t& header = Header(listId);
        EXPECT_EQ(header.rowCount, 0u);
        EXPECT_EQ(header.cursor, 0u);
        EXPECT_EQ(header.rowSize, 16);
        EXPECT_EQ(header.maxRows, 3u);
        EXPECT_EQ(Offsets(listId), kFreshOffsets);
    }
};

TEST_F(ListRestoreTest, BackupsAreRestoredFromTheirFolders)
{
    const std::vector<uint8_t> edited = EditedList();
    AddRows(kPersistent, {"p"});
    // The persistent list's backup was taken while a process held its lock.
    ASSERT_EQ(ListManager::Lock(kPersistent), 0);
    WriteBackup(kPersistentFolder, kPersistent, ObjectBytes(kPersistent));
    ListManager::Unlock(kPersistent);
    WriteBackup(kVolatileFolder, kVolatile, edited);
    ASSERT_TRUE(ListManager::ExportDefinitionData(kPersistent, kPersistentFolder));

    Restart();
    EXPECT_TRUE(IsRestored());
    EXPECT_EQ(Header(kVolatile).cursor, 1u);
    const auto* row = static_cast<const char*>(ListManager::GetRowAddress(kVolatile, 1, 0, 0));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row + 4, "c");
    EXPECT_EQ(Header(kPersistent).rowCount, 1u);
    EXPECT_EQ(Platform::SharedMutexTryLock(Header(kPersistent).mutex), 0) << "a restored list starts unlocked";
    Platform::SharedMutexUnlock(Header(kPersistent).mutex);
    EXPECT_EQ(volatileEntries_.count(kVolatile), 1u);
    EXPECT_EQ(persistentEntries_.count(kPersistent), 1u);
    EXPECT_EQ(persistentEntries_.at(kPersistent).name, "/ListManager21");
}

TEST_F(ListRestoreTest, SnapshotOfTheDefaultDataDecidesWhetherABackupApplies)
{
    struct Case {
        const char* name;
        const char* snapshot;  // null: no snapshot
        bool restored;
    };
    const Case cases[] = {
        {"no snapshot", nullptr, true},
        {"snapshot of these defaults", "defaults-v", true},
        {"defaults changed since", "defaults-0", false},
        {"snapshot longer", "defaults-v!", false},
        {"snapshot shorter", "defaults", false},
        {"empty snapshot", "", false},
    };
    const std::string snapshot = std::string(kVolatileFolder) + "ListDefinition20";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBackup(kVolatileFolder, kVolatile, EditedList());
        if (c.snapshot != nullptr) {
            WriteFile(snapshot, c.snapshot);
        } else {
            unlink(Host(snapshot).c_str());
        }
        Restart();
        EXPECT_EQ(IsRestored(), c.restored);
        if (!c.restored) {
            ExpectEmpty(kVolatile);
        }
    }
}

// A backup is read whole and checked before the list uses it; anything that would not make a
// list of this shape leaves the list empty, and no descriptor stays open.
TEST_F(ListRestoreTest, CorruptBackupsLeaveTheListEmpty)
{
    struct Patch {
        uint32_t offset;  // of a word in the backup's data
        uint32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        int sizeChange;  // bytes added to (or cut from) the backup's data
    };
    const Case cases[] = {
        {"row size", {{8, 0x00000008}}, 0},  // the 16-bit width, with the counter 0
        {"capacity", {{16, 4}}, 0},
        {"row count above capacity", {{20, 4}}, 0},
        {"cursor at the row count", {{12, 2}}, 0},
        {"cursor on an empty list", {{12, 1}, {20, 0}}, 0},
        {"offset past the rows", {{24, 88}}, 0},
        {"offset between rows", {{28, 57}}, 0},
        {"offset in the header", {{24, 16}}, 0},
        {"offset twice", {{32, 56}}, 0},
        {"backup shorter than the list", {}, -8},
        {"backup longer than the list", {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = EditedList();
        for (const Patch& patch : c.patches) {
            std::memcpy(bytes.data() + patch.offset, &patch.value, sizeof patch.value);
        }
        bytes.resize(bytes.size() + c.sizeChange, 0);
        WriteBackup(kVolatileFolder, kVolatile, bytes);
        DropLists(kDefinitions);
        const int descriptors = OpenDescriptors();
        ASSERT_TRUE(CreateLists());
        EXPECT_EQ(OpenDescriptors(), descriptors);
        ExpectEmpty(kVolatile);
    }
}

TEST_F(ListRestoreTest, TornSnapshotKeepsTheBackupsValid)
{
    const std::string snapshot = std::string(kVolatileFolder) + "ListDefinition20";
    ASSERT_TRUE(ListManager::ExportDefinitionData(kVolatile, kVolatileFolder));
    EXPECT_EQ(ReadFile(snapshot), "defaults-v");
    WriteBackup(kVolatileFolder, kVolatile, EditedList());
    {
        // The flash fills up after 4 bytes of the next snapshot.
        TestSupport::ScopedFileSizeLimit full(4);
        EXPECT_FALSE(ListManager::ExportDefinitionData(kVolatile, kVolatileFolder));
    }
    EXPECT_EQ(ReadFile(snapshot), "defaults-v");
    Restart();
    EXPECT_TRUE(IsRestored());
}

TEST_F(ListRestoreTest, SnapshotsAreExportedOnlyForKnownListsIntoFolders)
{
    EXPECT_FALSE(ListManager::ExportDefinitionData(99, kVolatileFolder));
    EXPECT_FALSE(ListManager::ExportDefinitionData(kVolatile, "/tmp/missing/"));
    ASSERT_TRUE(ListManager::ExportDefinitionData(kPersistent, kPersistentFolder));
    EXPECT_EQ(ReadFile(std::string(kPersistentFolder) + "ListDefinition21"), "defaults-p");
}

}  // namespace
}  // namespace ListManagerTest
