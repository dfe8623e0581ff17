// The boot-data region: found only on M2, trusted only with its magic, count and check value.

#include "tests/hardware/HardwareTest.h"

#include "platform/PhysicalMemory.h"

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;
using Platform::PhysicalMemory;

// One boot-data scenario: the family to report, the words to place in the region, whether the
// check value is written correctly, whether mapping the region fails, and whether GetBootData is
// expected to hand the region back.
struct RegionCase {
    const char* name;
    const char* family;
    Words words;
    bool correctChecksum;
    bool mappingFails;
    bool trusted;
};

class HardwareBootDataTest : public HardwareTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(HardwareBootDataTest, TrustsOnlyACheckedRegionOnM2)
{
    const RegionCase& c = GetParam();
    UseFamily(c.family);
    // The Valid case places 4242 at word 5 and then reads it back as region[5], so each pair
    // appears to be a word index and its value.
    SetBootData(c.words, c.correctChecksum);
    // Mapping is made to fail only for the MappingFails case, which has valid content, so a null
    // result there can come from the mapping alone.
    PhysicalMemory::FailMappingsAt(Manager::kBootDataAddress, c.mappingFails);

    const uint32_t* region = Manager::GetBootData();
    EXPECT_EQ(region != nullptr, c.trusted);
    // A region that is not trusted is not kept mapped.
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), c.trusted ? 1 : 0);
    // A trusted region keeps the magic in word 0 and the value the case placed in word 5. The
    // third call returning the same pointer shows the region is mapped once and then reused.
    if (region) {
        EXPECT_EQ(region[0], 0x1234AA55u);
        EXPECT_EQ(region[5], 4242u);
        EXPECT_EQ(Manager::GetBootData(), region);
    }
}

// Only M2 with the expected word 0, an allowed value in word 1 and a matching check value yields a
// region. E2, iMX35 and a missing family get nullptr even with content that passes on M2.
// OtherMagic differs from the accepted word 0 in a single value.
INSTANTIATE_TEST_SUITE_P(
    Regions, HardwareBootDataTest,
    ::testing::Values(RegionCase{"Valid", "M2", {{5, 4242}}, true, false, true},
                      RegionCase{"CountZeroChecksOnlyTheStartValue", "M2", {{1, 0}, {5, 4242}}, true, false, true},
                      RegionCase{"CountZeroWithOtherCheckValue", "M2", {{1, 0}}, false, false, false},
                      RegionCase{"CountTwentyIsTooMany", "M2", {{1, 20}}, true, false, false},
                      RegionCase{"OtherMagic", "M2", {{0, 0x1234AA56}}, true, false, false},
                      RegionCase{"WrongCheckValue", "M2", {{5, 4242}}, false, false, false},
                      RegionCase{"MappingFails", "M2", {{5, 4242}}, true, true, false},
                      RegionCase{"NotReadOnE2", "E2", {{5, 4242}}, true, false, false},
                      RegionCase{"NotReadOnIMX35", "iMX35", {{5, 4242}}, true, false, false},
                      RegionCase{"NotReadWithoutFamily", nullptr, {{5, 4242}}, true, false, false}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

class HardwareBootDataLifeTest : public HardwareTest {};

// Rejection is not remembered. Neither failed call leaves a mapping behind, and once the check
// value is right the next call maps and returns the region.
TEST_F(HardwareBootDataLifeTest, ARejectedRegionIsCheckedAgainAtTheNextCall)
{
    UseFamily("M2");
    SetBootData({{5, 4242}}, false);
    EXPECT_EQ(Manager::GetBootData(), nullptr);
    EXPECT_EQ(Manager::GetBootData(), nullptr);
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 0);

    SetBootData({{5, 4242}}, true);
    EXPECT_NE(Manager::GetBootData(), nullptr);
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 1);
}

// Once a region is trusted it is returned again without being rechecked, even after word 0 is
// zeroed in physical memory. ResetForTest is what releases its single mapping.
TEST_F(HardwareBootDataLifeTest, ATrustedRegionIsKeptWithoutASecondCheck)
{
    UseFamily("M2");
    SetBootData({{5, 4242}}, true);
    const uint32_t* region = Manager::GetBootData();
    ASSERT_NE(region, nullptr);

    PhysicalMemory::SetWord(Manager::kBootDataAddress, 0);
    EXPECT_EQ(Manager::GetBootData(), region);
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 1);

    Manager::ResetForTest();
    EXPECT_EQ(PhysicalMemory::LiveMemoryMappings(), 0);
}

}  // namespace
}  // namespace HardwareTests
