// The enumeration helpers over the Variable records of a published configuration image.
#include "tests/support/DBSHMFixture.h"

#include <limits>

namespace DBSHMTest {
namespace {

constexpr uint32_t kNoText = 0xFFFFFFFFu;

class DBSHMEnumerationsTest : public DBSHMFixture {
protected:
    // Variable 1: three values; 2: four values (the third without a text); 3: no enumeration;
    // 4: one value.
    void SetUp() override
    {
        DBSHMFixture::SetUp();
        VariableImage image(
            {{{10, 100}, {20, 200}, {30, 300}}, {{1, 11}, {2, 12}, {4, kNoText}, {8, 18}}, {}, {{7, 70}}});
        ASSERT_EQ(OpenWith(image.builder.Bytes()), 4);
        for (uint32_t key = 1; key <= 5; ++key) {
            Define(key, 0, 1000, 0, 1);
        }
    }
    static double Value(uint32_t key)
    {
        double value = 0;
        DBSHM::GetValue(key, value);
        return value;
    }
};

TEST_F(DBSHMEnumerationsTest, TextOfTheCurrentValueAGivenValueAndAPosition)
{
    uint32_t text = 0;
    DBSHM::Set(1, 20);
    EXPECT_TRUE(DBSHM::GetEnumText(1, text));
    EXPECT_EQ(text, 200u);
    DBSHM::Set(1, 20.5);  // compared exactly as a double
    EXPECT_FALSE(DBSHM::GetEnumText(1, text));
    DBSHM::Set(2, 4);
    EXPECT_FALSE(DBSHM::GetEnumText(2, text));  // the entry has no text
    Define(6, 0, 10);
    EXPECT_FALSE(DBSHM::GetEnumText(6, text));  // beyond the configured variables

    struct Case {
        uint32_t key;
        double value;
        bool found;
        uint32_t text;
    };
    // Values convert toward zero; negatives and NaN become 0.
    const Case ofValue[] = {
        {1, 30.9, true, 300}, {1, 31, false, 0},
        {2, -1, false, 0},    {2, std::numeric_limits<double>::quiet_NaN(), false, 0},
        {3, 10, false, 0},    {0, 10, false, 0},
    };
    for (const Case& c : ofValue) {
        text = 0;
        EXPECT_EQ(DBSHM::GetEnumTextOf(c.key, c.value, text), c.found) << c.key << " " << c.value;
        EXPECT_EQ(text, c.text);
    }
    const Case atPosition[] = {
        {1, 0, true, 100}, {1, 2, true, 300}, {1, 3, false, 0}, {1, 1.5, false, 0},
        {1, -1, false, 0}, {2, 3, true, 18},  {2, 2, false, 0},
    };
    for (const Case& c : atPosition) {
        text = 0;
        EXPECT_EQ(DBSHM::GetEnumTextAt(c.key, c.value, text), c.found) << c.key << " " << c.value;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(DBSHMEnumerationsTest, IndexOfAValue)
{
    EXPECT_EQ(DBSHM::GetEnumIndex(2, 1), 0u);
    EXPECT_EQ(DBSHM::GetEnumIndex(2, 8), 3u);
    EXPECT_EQ(DBSHM::GetEnumIndex(2, 5), 4u);  // not in the enumeration: its count
    EXPECT_EQ(DBSHM::GetEnumIndex(2, 1.5), 4u);
    EXPECT_EQ(DBSHM::GetEnumIndex(3, 1), 0u);  // no enumeration
    EXPECT_EQ(DBSHM::GetEnumIndex(5, 1), 0u);  // not configured
}

TEST_F(DBSHMEnumerationsTest, SteppingWrapsAtBothEnds)
{
    DBSHM::Set(1, 30);
    EXPECT_TRUE(DBSHM::NextEnumValue(1));
    EXPECT_EQ(Value(1), 10.0);
    EXPECT_TRUE(DBSHM::NextEnumValue(1));
    EXPECT_EQ(Value(1), 20.0);
    DBSHM::Set(1, 10);
    EXPECT_TRUE(DBSHM::PreviousEnumValue(1));
    EXPECT_EQ(Value(1), 30.0);
    EXPECT_TRUE(DBSHM::PreviousEnumValue(1));
    EXPECT_EQ(Value(1), 20.0);
}

TEST_F(DBSHMEnumerationsTest, SteppingNeedsTwoEntriesAndAKnownValue)
{
    DBSHM::Set(4, 7);
    EXPECT_FALSE(DBSHM::NextEnumValue(4));
    EXPECT_FALSE(DBSHM::PreviousEnumValue(4));
    EXPECT_EQ(Value(4), 7.0);
    EXPECT_FALSE(DBSHM::NextEnumValue(3));
    EXPECT_FALSE(DBSHM::NextEnumValue(5));

    DBSHM::Set(1, 25);
    EXPECT_FALSE(DBSHM::NextEnumValue(1));
    EXPECT_FALSE(DBSHM::PreviousEnumValue(1));
    EXPECT_EQ(Value(1), 25.0);
    // Next matches the value converted to an integer, previous the exact value.
    DBSHM::Set(1, 10.5);
    EXPECT_FALSE(DBSHM::PreviousEnumValue(1));
    EXPECT_TRUE(DBSHM::NextEnumValue(1));
    EXPECT_EQ(Value(1), 20.0);
}

TEST_F(DBSHMEnumerationsTest, AnInvalidValueStepsFromZero)
{
    VariableImage image({{{0, 1}, {5, 2}}});
    ASSERT_EQ(OpenWith(image.builder.Bytes()), 1);
    Define(1, 0, 100);  // never written: invalid, reads as 0
    EXPECT_TRUE(DBSHM::NextEnumValue(1));
    EXPECT_EQ(Value(1), 5.0);
}

}  // namespace
}  // namespace DBSHMTest
