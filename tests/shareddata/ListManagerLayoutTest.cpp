// The list objects the owner makes and other processes map.

#include "tests/support/ListManagerFixture.h"

#include "CoreSystem/SharedMemoryUtilities.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace ListManagerTest {
namespace {

using ListManager::ListHeader_t;

class ListLayoutTest : public ListManagerFixture {};

// Each list's header comes first, and its rows follow at a stride of rowSize. ListHeaderSize gives
// 40 bytes for 3 or 4 rows and 32 for 1 row. The object size is the header plus maxRows times
// rowSize: 40 + 3*16 = 88, 40 + 4*10 = 80 and 32 + 5 = 37.
TEST_F(ListLayoutTest, ObjectHoldsHeaderOffsetTableAndRows)
{
    struct Case {
        uint32_t maxRows, rowSize;
        uint64_t headerSize, size;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        {3, 16, 40, 88, {40, 56, 72}},
        {4, 10, 40, 80, {40, 50, 60, 70}},
        {1, 5, 32, 37, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxRows << " rows of " << c.rowSize);
        // Dropping list 7 first means each case creates its object afresh at the new size.
        DropLists({{7, 0, 0}});
        Publish({{7, c.maxRows, c.rowSize}});
        ASSERT_TRUE(CreateLists());
        EXPECT_EQ(ListManager::ListHeaderSize(c.maxRows), c.headerSize);
        struct stat info;
        ASSERT_EQ(stat(Host("/dev/shmem/ListManager7").c_str(), &info), 0);
        EXPECT_EQ(static_cast<uint64_t>(info.st_size), c.size);
        const ListHeader_t& header = Header(7);
        EXPECT_EQ(header.rowSize, c.rowSize);
        EXPECT_EQ(header.maxRows, c.maxRows);
        EXPECT_EQ(header.rowCount, 0u);
        EXPECT_EQ(header.cursor, 0u);
        EXPECT_EQ(Offsets(7), c.offsets);
        // A list that is not persistent is recorded only among the volatile entries, with its
        // object size, its mapped header address and its name.
        ASSERT_EQ(volatileEntries_.count(7), 1u);
        const ListManager::ListEntry_t& entry = volatileEntries_.at(7);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.address, &header);
        EXPECT_EQ(entry.name, "/ListManager7");
        EXPECT_TRUE(persistentEntries_.empty());
    }
}

// List 1's 3-byte rows are narrower than the row index word. List 2 needs 0x10000000 times 0x100
// bytes. Neither gets an object, and the persistent list 3 is still made.
TEST_F(ListLayoutTest, ListsThatCannotBeLaidOutAreSkipped)
{
    // Rows narrower than their index word, and a list whose size no shared-memory call takes.
    Publish({{1, 3, 3}, {2, 0x10000000u, 0x100}, {3, 2, 8, true}});
    ASSERT_TRUE(CreateLists());
    EXPECT_EQ(ListManager::FindList(1), nullptr);
    EXPECT_EQ(ListManager::FindList(2), nullptr);
    EXPECT_FALSE(Exists("/dev/shmem/ListManager1"));
    EXPECT_FALSE(Exists("/dev/shmem/ListManager2"));
    EXPECT_EQ(persistentEntries_.count(3), 1u);
    EXPECT_TRUE(volatileEntries_.empty());
}

// Open fails until CreateLists has run. Once it has, a second CreateLists fails even after
// Release, because the manager object is still there.
TEST_F(ListLayoutTest, OwnerMakesTheManagerOnce)
{
    Publish({{1, 2, 8}});
    EXPECT_FALSE(ListManager::Open()) << "nothing to open before the owner ran";
    ASSERT_TRUE(CreateLists());
    ListManager::Release();
    EXPECT_FALSE(CreateLists()) << "\"/ListManager\" exists already";
}

// After the reopen, list 1100, list 5 with its altered maxRows and list 6, cut down to its 40-byte
// header, are all absent. Only list 1 remains mapped.
TEST_F(ListLayoutTest, OpenMapsOnlyListsAsTheOwnerMadeThem)
{
    Publish({{1, 2, 8}, {1100, 2, 8}, {5, 3, 8}, {6, 3, 8}});
    ASSERT_TRUE(CreateLists());
    ASSERT_NE(ListManager::FindList(1100), nullptr) << "the owner makes every list";
    // Another process changed list 5's header and cut list 6's object short.
    Header(5).maxRows = 4;
    int descriptor = Platform::ShmOpen("/ListManager6", O_RDWR, 0);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, 40), 0);
    close(descriptor);

    ASSERT_TRUE(ReopenLists());
    EXPECT_NE(ListManager::FindList(1), nullptr);
    EXPECT_EQ(ListManager::FindList(1100), nullptr);
    EXPECT_EQ(ListManager::FindList(5), nullptr);
    EXPECT_EQ(ListManager::FindList(6), nullptr);
    EXPECT_EQ(ListManager::listMap.size(), 1u);
}

// Two processes map the same object at different addresses: only offsets are shared, so rows the
// owner writes through its mapping are found through the other, and edits made there show here.
TEST_F(ListLayoutTest, ObjectMappedTwiceAtDifferentAddresses)
{
    Publish({{9, 3, 16}});
    ASSERT_TRUE(CreateLists());
    int descriptor = -1;
    // 88 bytes is the 40-byte header plus three 16-byte rows.
    auto* owner = static_cast<ListHeader_t*>(CoreSystem::OpenSharedMemory("/ListManager9", 88, &descriptor));
    ASSERT_NE(owner, nullptr);
    close(descriptor);
    ASSERT_TRUE(ReopenLists());
    ListHeader_t* other = ListManager::FindList(9);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, owner);

    const char* texts[] = {"zero", "one", "two"};
    // The text is written at byte 4 of each row, through the owner's mapping and its offset table.
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t* row = reinterpret_cast<uint8_t*>(owner) + ListManager::ListOffsets(owner)[i];
        std::memcpy(row + 4, texts[i], std::strlen(texts[i]) + 1);
    }
    owner->rowCount = 3;
    // Deleting row 0 through the other mapping lowers rowCount to 2. The freed offset 40 moves to
    // the last slot, so row 0 is now the one at offset 56, which holds "one".
    ASSERT_EQ(ListManager::DeleteRow(9, 0), 1);
    EXPECT_EQ(owner->rowCount, 2u);
    EXPECT_EQ(ListManager::ListOffsets(owner)[2], 40u);
    const auto* row = static_cast<const char*>(ListManager::GetRowAddress(9, 0, 0, 0));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row + 4, "one");
    EXPECT_EQ(row - reinterpret_cast<const char*>(other), 56);
    // After the deletion, the search through the other mapping finds "two" at row 1.
    EXPECT_EQ(ListManager::Search(9, 0, 3, 4, 8, "two"), 1);
    munmap(owner, 88);
}

}  // namespace
}  // namespace ListManagerTest
