// Searching a text column, and reading cells by their data type.

#include "tests/support/ListManagerFixture.h"

#include "CoreSystem/ProtoBuffer/OrvaneTessel.pb.h"

#include <cstring>

namespace ListManagerTest {
namespace {

// The cases show that a pattern without stars must equal the whole text, that a star matches any
// run including an empty one, that runs of stars act as one, and that "a" matches "a*a" while "ab"
// does not.
TEST(ListPatternTest, StarsMatchAnyCharacters)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"abc", "abc", true},    {"abcd", "abc", false},   {"", "", true},          {"abcdef", "abc*", true},
        {"xabc", "abc*", false}, {"xabcx", "*abc*", true}, {"xyz", "*abc*", false}, {"xyz", "*yz", true},
        {"xyzx", "*yz", false},  {"a", "a*a", true},       {"ab", "a*a", false},    {"aXbYc", "a*b*c", true},
        {"acb", "a*b*c", false}, {"abcbc", "a*bc", true},  {"abc", "*", true},      {"", "**", true},
        {"abc", "a**c", true},   {"ab", "abc*", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListManager::MatchesPattern(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
    }
}

// kList holds five names read as text at offset 4, with room for 8 rows of 16 bytes; kCells has
// three 29-byte rows for the cell reads.
class ListSearchTest : public ListManagerFixture {
protected:
    static constexpr uint32_t kList = 12;
    void SetUp() override
    {
        ListManagerFixture::SetUp();
        Publish({{kList, 8, 16}, {kCells, 3, 29}});
        ASSERT_TRUE(CreateLists());
        AddRows(kList, {"Alice", "Bob", "Alfred", "Carol", "Bobby"});
    }
    static constexpr uint32_t kCells = 13;
};

// Search scans from first up to but not including end, compares at most maxLength characters of
// the text and returns the first matching row; rows past the 5 filled ones are skipped, and an
// empty pattern matches none.
TEST_F(ListSearchTest, FindsTheFirstMatchingRowInTheRange)
{
    struct Case {
        uint32_t first, end, maxLength;
        const char* pattern;
        int32_t row;
    };
    // With maxLength 3, Bobby is read as Bob, so row 4 matches the exact pattern that row 2 onward
    // otherwise misses.
    const Case cases[] = {
        {0, 8, 11, "Al*", 0},
        {1, 8, 11, "Al*", 2},
        {1, 2, 11, "Al*", ListManager::kSearchNoMatch},
        {0, 8, 11, "*ro*", 3},
        {0, 8, 11, "Bob", 1},
        {2, 8, 11, "Bob", ListManager::kSearchNoMatch},
        {2, 8, 3, "Bob", 4},
        {0, 8, 11, "*", 0},
        {5, 8, 11, "*", ListManager::kSearchNoMatch},
        {0, 8, 11, "", ListManager::kSearchNoMatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListManager::Search(kList, c.first, c.end, 4, c.maxLength, c.pattern), c.row)
            << c.pattern << " in rows " << c.first << " to " << c.end << ", " << c.maxLength << " characters";
    }
}

TEST_F(ListSearchTest, TextsAreReadWithinTheirRow)
{
    // Row 0's text fills its row to the end, unterminated; row 1 follows it in the storage and
    // starts with letters too.
    auto* row = static_cast<char*>(ListManager::GetRowAddress(kList, 0, 0, 0));
    ASSERT_NE(row, nullptr);
    std::memset(row + 4, 'x', 12);
    std::memset(row + 16, 'y', 4);
    // The twelve x's are found although maxLength is 100, because the read stops at the row's end,
    // so row 1's y's never join row 0's text.
    EXPECT_EQ(ListManager::Search(kList, 0, 1, 4, 100, "xxxxxxxxxxxx"), 0);
    EXPECT_EQ(ListManager::Search(kList, 0, 1, 4, 100, "*y*"), ListManager::kSearchNoMatch);
    // A text offset of 16 equals the row size, so no row has any text and even * matches nothing.
    EXPECT_EQ(ListManager::Search(kList, 0, 8, 16, 100, "*"), ListManager::kSearchNoMatch)
        << "a text offset beyond the row";
}

TEST_F(ListSearchTest, CellsAreReadByTheirType)
{
    // Two empty rows are added so that row 1 exists; the values are stored with memcpy because
    // none of their places in row 1 is aligned.
    AddRows(kCells, {"", ""});
    // Row 1 starts at an odd offset (29-byte rows), so no cell in it is aligned.
    auto* row = static_cast<uint8_t*>(ListManager::GetRowAddress(kCells, 0, 1, 0));
    ASSERT_NE(row, nullptr);
    const int32_t integer = -5;
    const float single = 1.5f;
    const double twice = -2.25;
    const int16_t shortValue = -300;
    const int8_t byte = -7;
    const int32_t flag = 1;
    std::memcpy(row + 4, &integer, 4);
    std::memcpy(row + 8, &single, 4);
    std::memcpy(row + 12, &twice, 8);
    std::memcpy(row + 20, &shortValue, 2);
    std::memcpy(row + 22, &byte, 1);
    std::memcpy(row + 24, &flag, 4);
    struct Case {
        int type;
        uint32_t offset;
        double value;
    };
    // CharArray, Integer64 and Invalid give 0 here, and so does any cell whose end would pass the
    // 29-byte row, such as a Double at 24 or an offset near 2^32.
    const Case cases[] = {
        {ProtoBuffer::Integer32, 4, -5.0},
        {ProtoBuffer::Float, 8, 1.5},
        {ProtoBuffer::Double, 12, -2.25},
        {ProtoBuffer::Integer16, 20, -300},
        {ProtoBuffer::Integer8, 22, -7},
        {ProtoBuffer::Bool, 24, 1.0},
        {ProtoBuffer::CharArray, 4, 0.0},
        {ProtoBuffer::Integer64, 12, 0.0},
        {ProtoBuffer::Invalid, 4, 0.0},
        // Cells that would reach past the row's 29 bytes.
        {ProtoBuffer::Double, 24, 0.0},
        {ProtoBuffer::Integer32, 26, 0.0},
        {ProtoBuffer::Integer8, 29, 0.0},
        {ProtoBuffer::Integer32, 0xFFFFFFFEu, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListManager::GetCellValue(row, c.type, c.offset), c.value) << "type " << c.type << " at " << c.offset;
    }
    // A one-byte cell at 28 ends exactly at byte 29, so it is still read.
    EXPECT_EQ(ListManager::GetCellValue(row, ProtoBuffer::Integer8, 28), static_cast<int8_t>(row[28]));
    EXPECT_EQ(ListManager::GetCellValue(nullptr, ProtoBuffer::Integer32, 0), 0.0);
    // A row the caller keeps itself is read as it is.
    const uint8_t own[8] = {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ListManager::GetCellValue(own, ProtoBuffer::Integer32, 4), -2.0);
}

}  // namespace
}  // namespace ListManagerTest
