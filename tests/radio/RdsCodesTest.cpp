// Call letters from PI codes by the RBDS rules, the programme-type names and the printable set.

#include "radio/RdsCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace RadioTests {
namespace {

// One decode: the selector and PI code passed in and the letters expected, where an empty string
// stands for no call letters.
struct CallLettersCase {
    int selector;
    unsigned pi;
    const char* letters;
};

class RdsCallLettersTest : public ::testing::TestWithParam<CallLettersCase> {};

TEST_P(RdsCallLettersTest, DecodesThePiCode)
{
    const CallLettersCase& c = GetParam();
    EXPECT_EQ(PiToCallLetters(c.selector, c.pi), c.letters);
}

// K codes count from 0x1000 and W codes from 0x54A8, each in base 26 from AAA. So 0x101A - 0x1000
// = 26 gives KABA, and 0x12A4 - 0x1000 = 676 = 26 * 26 gives KBAA. 0x54A7 and 0x994F are the last
// code of each letter.
INSTANTIATE_TEST_SUITE_P(Codes, RdsCallLettersTest,
                         ::testing::Values(CallLettersCase{0, 0x54A8, "WAAA"}, CallLettersCase{0, 0x1000, "KAAA"},
                                           CallLettersCase{0, 0x54A7, "KZZZ"}, CallLettersCase{0, 0x994F, "WZZZ"},
                                           CallLettersCase{0, 0x1001, "KAAB"}, CallLettersCase{0, 0x101A, "KABA"},
                                           CallLettersCase{0, 0x12A4, "KBAA"},
                                           // Short forms 0xA...: 0xA3CD is 0x30CD, 0xAF12 is 0x1200.
                                           CallLettersCase{0, 0xA3CD, "KMKZ"}, CallLettersCase{0, 0xAF12, "KATS"},
                                           // Three-letter stations: listed, and a gap of the range.
                                           CallLettersCase{0, 0x9950, "KEX"}, CallLettersCase{0, 0x99B9, "WRC"},
                                           CallLettersCase{0, 0x996B, "KYW"}, CallLettersCase{0, 0x9961, ""},
                                           CallLettersCase{0, 0x9EFF, ""},
                                           // Below 0x1000 the count wraps past Z: a space.
                                           CallLettersCase{0, 0x0000, "K XC"},
                                           // Only selector 0 decodes.
                                           CallLettersCase{1, 0x54A8, ""}, CallLettersCase{5, 0x9950, ""}));

// The selector picks the list: 0 gives the RBDS names, 1 and 7 the RDS ones. Only the low five
// bits of the code count, so 33 & 31 = 1 names News, and 31 is Emergency or Alarm by list.
TEST(RdsPtyNameTest, GivesTheRbdsOrRdsNameOfTheLowFiveBits)
{
    EXPECT_EQ(GetPtyName(0, 31), "Emergency");
    EXPECT_EQ(GetPtyName(1, 31), "Alarm");
    EXPECT_EQ(GetPtyName(7, 30), "Alarm Test");
    EXPECT_EQ(GetPtyName(0, 33), "News");
    EXPECT_EQ(GetPtyName(0, 0), "No Program Type (undefined)");
    EXPECT_EQ(GetPtyName(0, 2), "Information");
    EXPECT_EQ(GetPtyName(1, 2), "Current Affairs");
    EXPECT_EQ(GetPtyName(0, 18), "Language");
    EXPECT_EQ(GetPtyName(1, 18), "Children's Programs");
    EXPECT_EQ(GetPtyName(0, 27), "Unassigned");
    EXPECT_EQ(GetPtyName(1, 28), "Folk Music");
    EXPECT_EQ(GetPtyName(0, 29), "Weather");
    EXPECT_EQ(GetPtyName(1, 16), "Weather");
}

// Printable means 32 to 126 inclusive; 0xE9, above 126, is refused like 127 and the controls below
// 32.
TEST(RdsPrintableTest, TakesThirtyTwoToOneHundredTwentySix)
{
    EXPECT_FALSE(IsRdsPrintable(31));
    EXPECT_TRUE(IsRdsPrintable(32));
    EXPECT_TRUE(IsRdsPrintable(126));
    EXPECT_FALSE(IsRdsPrintable(127));
    EXPECT_FALSE(IsRdsPrintable(0xE9));
}

}  // namespace
}  // namespace RadioTests
