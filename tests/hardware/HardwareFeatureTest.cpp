// The feature words of block 1: the values they pass on, and the defaults of each hardware
// family when the block is not valid.

#include "tests/hardware/HardwareTest.h"

#include "platform/PhysicalMemory.h"

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;

// One getter of a block-1 word, and what it must return on each family, with a valid block or
// falling back to defaults.
struct FeatureCase {
    const char* name;
    int (*getter)();
    int word;
    uint32_t inRange;     // passed on when stored
    bool asStored;        // every value is passed on
    uint32_t outOfRange;  // gives 0 when stored (unless asStored)
    // family1 and family2 are the expected values with no valid block, when boot-data word 13
    // carries model code 1 or 2.
    int family1;
    int family2;
    bool servesE2;
    int e2Value;  // what an E2 gets from a getter that does not serve it
};

class HardwareFeatureTest : public HardwareTest, public ::testing::WithParamInterface<FeatureCase> {
protected:
    // Rebuilds the device for each call (family, memory, flash), since one test runs eight set-ups
    // in a row.
    int Run(const char* family, bool valid, uint32_t word, uint32_t bootModel)
    {
        UseFamily(family);
        // Clears the boot data of the previous run, so a run without a model code really has none.
        Platform::PhysicalMemory::Reset();
        auto flash = InstallFlash();
        if (valid) {
            // The word is written only into a valid block 1; otherwise the banks stay erased and
            // the check fails.
            flash->SetBlock(Flash::Bank::NewNor, 1, Block1({{GetParam().word, word}}));
        }
        if (bootModel) {
            // Only the low byte carries the model code, the other three slots stay erased: model 2
            // gives 0xFFFFFF02.
            SetBootData({{13, 0xFFFFFF00u | bootModel}});
        }
        return GetParam().getter();
    }
};

TEST_P(HardwareFeatureTest, ValueByFamilyAndValidity)
{
    const FeatureCase& c = GetParam();
    // A stored in-range value is passed on; a stored out-of-range one gives 0 unless asStored.
    EXPECT_EQ(Run("M2", true, c.inRange, 0), static_cast<int>(c.inRange));
    EXPECT_EQ(Run("M2", true, c.outOfRange, 0), c.asStored ? static_cast<int>(c.outOfRange) : 0);
    // With no valid block, an M2 takes the family default chosen by the boot-data model code, and
    // 0 when there is none.
    EXPECT_EQ(Run("M2", false, 0, 1), c.family1);
    EXPECT_EQ(Run("M2", false, 0, 2), c.family2);
    EXPECT_EQ(Run("M2", false, 0, 0), 0);
    // A getter that does not serve E2 gives e2Value whether or not the block is valid; one that
    // does behaves like M2 without boot data.
    EXPECT_EQ(Run("E2", true, c.inRange, 0), c.servesE2 ? static_cast<int>(c.inRange) : c.e2Value);
    EXPECT_EQ(Run("E2", false, 0, 1), c.servesE2 ? 0 : c.e2Value);
    // iMX35 gives 0 even with a valid block and a model code.
    EXPECT_EQ(Run("iMX35", true, c.inRange, 1), 0);
}

// Expands to the name suffix, the getter and the word index: "Word" FEATURE(10) gives "Word10",
// &Manager::GetFactoryWord10, 10.
#define FEATURE(n) #n, &Manager::GetFactoryWord##n, n

INSTANTIATE_TEST_SUITE_P(
    Words, HardwareFeatureTest,
    ::testing::Values(FeatureCase{"Word" FEATURE(10), 1, false, 2, 1, 1, false, 0},
                      FeatureCase{"Word" FEATURE(12), 2, false, 3, 1, 1, true, 0},
                      FeatureCase{"Word" FEATURE(13), 2, false, 0, 1, 1, true, 0},
                      FeatureCase{"Word" FEATURE(14), 1, false, 3, 1, 1, false, 3},
                      FeatureCase{"Word" FEATURE(15), 2, false, 3, 2, 1, true, 0},
                      FeatureCase{"Word" FEATURE(16), 1, false, 2, 1, 0, true, 0},
                      FeatureCase{"Word" FEATURE(17), 1, false, 2, 1, 0, true, 0},
                      FeatureCase{"Word" FEATURE(18), 5, false, 6, 1, 1, true, 0},
                      FeatureCase{"Word" FEATURE(19), 4, false, 6, 1, 1, false, 5},
                      FeatureCase{"Word" FEATURE(20), 1, false, 2, 1, 0, true, 0},
                      FeatureCase{"Word" FEATURE(22), 1, false, 2, 0, 1, false, 0},
                      FeatureCase{"Word" FEATURE(23), 1, false, 2, 1, 1, true, 0},
                      FeatureCase{"Word" FEATURE(24), 1, false, 0xFFFFFFFF, 1, 1, false, 0},
                      FeatureCase{"Word" FEATURE(25), 3, false, 4, 0, 1, false, 0},
                      FeatureCase{"Word" FEATURE(26), 1, false, 2, 0, 1, true, 0},
                      FeatureCase{"Word" FEATURE(27), 2, false, 3, 0, 0, true, 0},
                      FeatureCase{"Word" FEATURE(28), 3, false, 4, 0, 1, true, 0},
                      FeatureCase{"Word" FEATURE(29), 1, false, 2, 0, 0, true, 0},
                      FeatureCase{"Word" FEATURE(31), 1, false, 2, 0, 0, true, 0},
                      FeatureCase{"Word" FEATURE(32), 1, false, 2, 0, 0, false, 0},
                      FeatureCase{"Word" FEATURE(33), 0x12345678, true, 0xFFFFFFFF, 0, 0, true, 0}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

#undef FEATURE

// Word 21 differs from the others: its fallback also depends on the display code in boot-data word
// 12.
struct Word21Case {
    const char* name;
    const char* family;
    bool valid;
    uint32_t word;
    uint32_t bootModel;
    uint32_t bootDisplay;
    int expected;
};

class HardwareWord21Test : public HardwareTest, public ::testing::WithParamInterface<Word21Case> {};

TEST_P(HardwareWord21Test, DependsOnFamilyAndDisplay)
{
    const Word21Case& c = GetParam();
    UseFamily(c.family);
    auto flash = InstallFlash();
    if (c.valid) {
        flash->SetBlock(Flash::Bank::NewNor, 1, Block1({{21, c.word}}));
    }
    if (c.bootModel) {
        // Word 12 carries the display code and word 13 the model code, each in the low byte with
        // the other slots erased.
        SetBootData({{12, 0xFFFFFF00u | c.bootDisplay}, {13, 0xFFFFFF00u | c.bootModel}});
    }
    EXPECT_EQ(Manager::GetFactoryWord21(), c.expected);
}

// M2 accepts 3 and rejects 4 while E2 does the reverse; the family-1 default is 1 only with
// display code 2 (display 3 gives 0); family 2 gives 2; iMX35 always gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, HardwareWord21Test,
                         ::testing::Values(Word21Case{"M2Three", "M2", true, 3, 0, 0, 3},
                                           Word21Case{"M2Four", "M2", true, 4, 0, 0, 0},
                                           Word21Case{"M2Family1Display2", "M2", false, 0, 1, 2, 1},
                                           Word21Case{"M2Family1Display3", "M2", false, 0, 1, 3, 0},
                                           Word21Case{"M2Family2", "M2", false, 0, 2, 3, 2},
                                           Word21Case{"M2NoFamily", "M2", false, 0, 0, 0, 0},
                                           Word21Case{"E2Four", "E2", true, 4, 0, 0, 4},
                                           Word21Case{"E2Three", "E2", true, 3, 0, 0, 0},
                                           Word21Case{"E2Invalid", "E2", false, 0, 0, 0, 0},
                                           Word21Case{"IMX35", "iMX35", true, 4, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<Word21Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace HardwareTests
