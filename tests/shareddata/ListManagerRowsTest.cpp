// Editing rows, moving cursors and addressing rows of a list.

#include "tests/support/ListManagerFixture.h"

#include "CoreSystem/SharedData/ListManagerRowCursor.h"

#include <cstring>
#include <thread>

namespace ListManagerTest {
namespace {

using ListManager::RowCursor;

// The id of the three-row list; kPaged and kEmpty, declared in the fixture, are the ids of the
// 30-row list and of a list that stays empty.
constexpr uint32_t kList = 3;

// Every test starts from what SetUp publishes and fills: kList holding rows a, b and c, kPaged
// filled to its 30 rows, and kEmpty with no row.
class ListRowsTest : public ListManagerFixture {
protected:
    // A list of 3 rows of 16 bytes (offsets 40, 56, 72) and a 30-row list for paging.
    void SetUp() override
    {
        ListManagerFixture::SetUp();
        Publish({{kList, 3, 16}, {kPaged, 30, 8}, {kEmpty, 4, 8}});
        ASSERT_TRUE(CreateLists());
        AddRows(kList, {"a", "b", "c"});
        // Thirty rows fill kPaged to its capacity, so row 29 is the last row GetRowAddress can
        // reach and row 30 is past it.
        std::vector<std::string> texts(30, "p");
        AddRows(kPaged, texts);
    }
    static constexpr uint32_t kPaged = 30;
    static constexpr uint32_t kEmpty = 4;
};

// The cases show the rule: the deleted row's offset moves to the end of the table and the later
// offsets shift down one slot (deleting row 1 of 40, 56, 72 gives 40, 72, 56), the cursor follows
// the row it was on or, when that row goes, the row before it, and a row past the count fails with
// 0 and changes nothing.
TEST_F(ListRowsTest, DeleteRowRotatesOffsetsAndKeepsTheCursorOnItsRow)
{
    struct Case {
        uint32_t cursor, deleted;
        int result;
        std::vector<uint32_t> offsets;
        uint32_t rowCount, cursorAfter;
    };
    const Case cases[] = {
        {2, 0, 1, {56, 72, 40}, 2, 1}, {0, 0, 1, {56, 72, 40}, 2, 0}, {1, 1, 1, {40, 72, 56}, 2, 0},
        {1, 2, 1, {40, 56, 72}, 2, 1}, {2, 2, 1, {40, 56, 72}, 2, 1}, {1, 3, 0, {40, 56, 72}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << ", delete " << c.deleted);
        // Clearing and refilling restores three rows, and the offsets are then written back in
        // ascending order, because the previous case left its own rotation in the table.
        ASSERT_EQ(ListManager::Clear(kList), 1);
        AddRows(kList, {"a", "b", "c"});
        ListManager::ListOffsets(&Header(kList))[0] = 40;
        ListManager::ListOffsets(&Header(kList))[1] = 56;
        ListManager::ListOffsets(&Header(kList))[2] = 72;
        Header(kList).cursor = c.cursor;
        const uint16_t counter = Header(kList).changeCounter;
        EXPECT_EQ(ListManager::DeleteRow(kList, c.deleted), c.result);
        EXPECT_EQ(Offsets(kList), c.offsets);
        EXPECT_EQ(ListManager::GetRowCount(kList), c.rowCount);
        EXPECT_EQ(Header(kList).cursor, c.cursorAfter);
        // The counter is 16 bits wide; the difference is cast back to uint16_t so a wrap still
        // counts as one step, e.g. from 0xFFFF to 0 gives 1.
        EXPECT_EQ(static_cast<uint16_t>(Header(kList).changeCounter - counter), c.result);
    }
}

// Deleting from the last row down keeps the cursor in range until the only row goes; after that
// the list is empty and a further delete fails, and Clear on a full list resets the cursor to 0 as
// well.
TEST_F(ListRowsTest, DeletingTheOnlyRowOrClearingEmptiesTheList)
{
    ASSERT_EQ(ListManager::DeleteRow(kList, 2), 1);
    ASSERT_EQ(ListManager::DeleteRow(kList, 1), 1);
    Header(kList).cursor = 0;
    ASSERT_EQ(ListManager::DeleteRow(kList, 0), 1);
    EXPECT_EQ(Header(kList).cursor, 0u);
    EXPECT_EQ(ListManager::IsEmpty(kList), 1);
    EXPECT_EQ(ListManager::DeleteRow(kList, 0), 0);

    AddRows(kList, {"a", "b", "c"});
    Header(kList).cursor = 2;
    EXPECT_EQ(ListManager::IsFull(kList), 1);
    EXPECT_EQ(ListManager::Clear(kList), 1);
    EXPECT_EQ(Header(kList).cursor, 0u);
    EXPECT_EQ(ListManager::IsEmpty(kList), 1);
    EXPECT_EQ(ListManager::IsFull(kList), 0);
}

// Each call on an id that was never published returns its fixed fallback: -1 for the locks, 0
// rows, not full but empty, 0 for a failed delete, no row and kSearchNoList, while Clear still
// reports 1.
TEST_F(ListRowsTest, MissingListsAnswerAsDescribed)
{
    constexpr uint32_t kMissing = 77;
    EXPECT_EQ(ListManager::Lock(kMissing), -1);
    EXPECT_EQ(ListManager::Unlock(kMissing), -1);
    EXPECT_EQ(ListManager::GetRowCount(kMissing), 0u);
    EXPECT_EQ(ListManager::IsFull(kMissing), 0);
    EXPECT_EQ(ListManager::IsEmpty(kMissing), 1);
    EXPECT_EQ(ListManager::Clear(kMissing), 1);
    EXPECT_EQ(ListManager::DeleteRow(kMissing, 0), 0);
    EXPECT_EQ(ListManager::NextChangeCount(kMissing), 0);
    EXPECT_EQ(ListManager::GetRowAddress(kMissing, 0, 0, 0), nullptr);
    EXPECT_EQ(ListManager::Search(kMissing, 0, 1, 4, 4, "a"), ListManager::kSearchNoList);
    // A header this process did not map is no list either.
    ListManager::ListHeader_t stray{};
    EXPECT_EQ(ListManager::DeleteRow(&stray, 0), 0);
    EXPECT_EQ(ListManager::Lock(&stray), -1);
}

// With a shared cursor each move writes the header's cursor; at an end, a move without wrap stays
// put and leaves the counter alone, while a move with wrap jumps to the other end and advances it
// by one.
TEST_F(ListRowsTest, CursorMovesAdvanceTheCounterOnlyWhenTheyMove)
{
    enum Move { kNext, kPrevious };
    struct Case {
        uint32_t start;
        Move move;
        bool wrap;
        uint32_t cursor;
        uint16_t advanced;
    };
    const Case cases[] = {
        {2, kNext, false, 2, 0},    {2, kNext, true, 0, 1},      {0, kNext, false, 1, 1},
        {0, kPrevious, true, 2, 1}, {0, kPrevious, false, 0, 0}, {2, kPrevious, false, 1, 1},
    };
    RowCursor cursor(kList, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << (c.move == kNext ? " next" : " previous")
                                        << (c.wrap ? " wrapping" : ""));
        EXPECT_EQ(cursor.SetCursor(c.start), c.start);
        const uint16_t counter = Header(kList).changeCounter;
        // The counter is read after SetCursor, so the difference counts only the move under test.
        EXPECT_EQ(c.move == kNext ? cursor.Next(c.wrap) : cursor.Previous(c.wrap), c.cursor);
        EXPECT_EQ(Header(kList).cursor, c.cursor) << "the shared cursor is the list's";
        EXPECT_EQ(static_cast<uint16_t>(Header(kList).changeCounter - counter), c.advanced);
    }
    const uint32_t before = cursor.GetCursor();
    EXPECT_EQ(cursor.SetCursor(3), before) << "no row 3: the cursor stays";
    EXPECT_EQ(cursor.Last(), 2u);
    EXPECT_EQ(cursor.First(), 0u);
}

TEST_F(ListRowsTest, CursorOnAnEmptyListNeverMoves)
{
    for (bool shared : {true, false}) {
        RowCursor cursor(kEmpty, shared);
        EXPECT_EQ(cursor.Next(true), 0u);
        EXPECT_EQ(cursor.Previous(true), 0u);
        EXPECT_EQ(cursor.Last(), 0u);
        EXPECT_EQ(cursor.GetChangeCount(), 0);
    }
    EXPECT_EQ(Header(kEmpty).cursor, 0u);
    EXPECT_EQ(Header(kEmpty).changeCounter, 0);
}

TEST_F(ListRowsTest, PrivateCursorsAreTheirOwn)
{
    RowCursor first(kList, false);
    EXPECT_EQ(first.Next(false), 1u);
    // The copy starts at the original's cursor, 1, and then moves on its own; private moves touch
    // neither the header's cursor nor its counter, though GetChangeCount counts them.
    RowCursor copy(first);
    EXPECT_EQ(copy.Next(false), 2u);
    EXPECT_EQ(first.GetCursor(), 1u) << "the copy moves its own cursor";
    EXPECT_EQ(first.GetChangeCount(), 1);
    EXPECT_EQ(Header(kList).cursor, 0u);
    EXPECT_EQ(Header(kList).changeCounter, 0);

    bool exists = true;
    // For an unknown id the constructor clears the exists flag and the cursor has no header; its
    // calls then return 0xFFFFFFFF, whereas a default-constructed cursor answers 0.
    RowCursor missing(77, true, exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(missing.GetHeader(), nullptr);
    EXPECT_EQ(missing.Next(true), 0xFFFFFFFFu);
    EXPECT_EQ(missing.SetCursor(0), 0xFFFFFFFFu);
    EXPECT_EQ(RowCursor().Next(true), 0u);
}

TEST_F(ListRowsTest, ChangeCounterIsAdvancedAtomically)
{
    // NextChangeCount returns the counter as it was before advancing it, so from 0xFFFF it returns
    // 0xFFFF and then the wrapped 0, which leaves 1.
    Header(kList).changeCounter = 0xFFFF;
    EXPECT_EQ(ListManager::NextChangeCount(kList), 0xFFFF);
    EXPECT_EQ(ListManager::NextChangeCount(kList), 0);
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) {
                ListManager::NextChangeCount(kList);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads of 5000 advances add 20000 to the 1 left above, giving 20001, which fits in 16
    // bits; a lost update between threads would leave less.
    EXPECT_EQ(Header(kList).changeCounter, static_cast<uint16_t>(1 + kThreads * kEach));
}

// Mode 0 takes an absolute index, mode 1 an index relative to the cursor, and mode 2 an index
// within the cursor's page; a page size of 0 or below, and mode 3, fall back to the absolute
// index.
TEST_F(ListRowsTest, RowAddressesByModeAndPage)
{
    constexpr int kNone = -1;
    struct Case {
        int mode;
        int32_t index, pageSize;
        int expected;
    };
    const Case cases[] = {
        {0, 5, 0, 5},       {0, -1, 0, kNone}, {0, 30, 0, kNone}, {1, 1, 0, 24},  {1, -23, 0, 0},
        {1, -24, 0, kNone}, {1, 7, 0, kNone},  {2, 4, 10, 24},    {2, 9, 10, 29}, {2, 10, 10, kNone},
        {2, 4, 0, 4},       {2, 4, -5, 4},     {3, 5, 10, 5},     {2, 0, 7, 21},
    };
    // With the cursor at 23, pages of 10 start at row 20, so mode 2 index 4 is row 24 and index 10
    // leaves the page; pages of 7 start at row 21.
    Header(kPaged).cursor = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " index " << c.index << " page " << c.pageSize);
        auto* row = static_cast<const uint8_t*>(ListManager::GetRowAddress(kPaged, c.mode, c.index, c.pageSize));
        if (c.expected == kNone) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        const auto* object = reinterpret_cast<const uint8_t*>(&Header(kPaged));
        // Rows of kPaged start 144 bytes into the object and are 8 bytes each, so row 24 lies at
        // 336; this holds while the offsets table is in its first order.
        EXPECT_EQ(row - object, 144 + 8 * c.expected);
        uint32_t written;
        std::memcpy(&written, row, sizeof written);
        EXPECT_EQ(written, static_cast<uint32_t>(c.expected)) << "the row's first word is its index";
    }
}

// What another process may have written into the header and the table is never trusted to
// address memory: rows past the capacity and offsets outside the rows give no row.
TEST_F(ListRowsTest, CorruptHeaderNeverAddressesOutsideTheRows)
{
    // Each case corrupts the row count or row 2's offset, expects the requested row to have no
    // address and Search to give found, and then restores both fields.
    struct Case {
        const char* name;
        uint32_t rowCount, offset;
        int32_t index, found;
    };
    constexpr int32_t kNoMatch = ListManager::kSearchNoMatch;
    const Case cases[] = {
        {"row count above the capacity", 100, 72, 3, 2},
        {"offset past the object", 3, 80, 2, kNoMatch},
        {"offset in the header", 3, 36, 2, kNoMatch},
        {"offset far away", 3, 0xFFFFFFF0u, 2, kNoMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header(kList).rowCount = c.rowCount;
        ListManager::ListOffsets(&Header(kList))[2] = c.offset;
        EXPECT_EQ(ListManager::GetRowAddress(kList, 0, c.index, 0), nullptr);
        EXPECT_EQ(ListManager::GetRowAddress(kList, 1, 0x7FFFFFFF, 0), nullptr);
        EXPECT_EQ(ListManager::DeleteRow(kList, 50), 0);
        // With a count of 100 the scan stops at the capacity and still finds c in row 2; once row
        // 2's offset lies outside the rows, the match is lost.
        EXPECT_EQ(ListManager::Search(kList, 0, 200, 4, 8, "c"), c.found) << "a row that is not there is skipped";
        ListManager::ListOffsets(&Header(kList))[2] = 72;
        Header(kList).rowCount = 3;
    }
}

}  // namespace
}  // namespace ListManagerTest
