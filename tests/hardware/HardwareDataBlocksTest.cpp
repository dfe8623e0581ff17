// Where the factory data is found on each family, how blocks are read and cached, and which
// blocks pass their check.

#include "tests/hardware/HardwareTest.h"

#include "platform/SystemLog.h"

#include <cerrno>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::DataBlockEnum;
using CoreSystem::Hardware::Manager;
using CoreSystem::Hardware::eDataBlock1;
using CoreSystem::Hardware::eDataBlock2;
using CoreSystem::Hardware::eDataBlock3;

// The two identities differ, so the block read shows which bank served it.
std::vector<uint8_t> NewBlock1() { return HardwareTest::Block1({{0, 111}, {1, 1001}}); }
std::vector<uint8_t> LegacyBlock1() { return HardwareTest::Block1({{0, 222}, {1, 2002}}); }

// Erased leaves block 1 unset; Corrupt flips one bit of a valid block; FailingValid stores valid
// bytes but makes the driver report EIO.
enum class Content { Erased, Valid, Corrupt, FailingValid };
enum class Source { Nothing, NewBank, LegacyBank };

// Only block 1 is filled, because that is the block the location search inspects.
void Fill(Flash& flash, Flash::Bank bank, Content content, const std::vector<uint8_t>& valid)
{
    switch (content) {
    case Content::Erased:
        break;
    case Content::Valid:
        flash.SetBlock(bank, 1, valid);
        break;
    case Content::Corrupt: {
        std::vector<uint8_t> bytes = valid;
        bytes[10] ^= 0x01;
        flash.SetBlock(bank, 1, bytes);
        break;
    }
    case Content::FailingValid:
        // The driver reports a failure although the bytes it hands back would pass the check.
        flash.SetBlock(bank, 1, valid);
        flash.FailBlock(bank, 1, EIO);
        break;
    }
}

struct BankCase {
    const char* name;
    const char* family;
    Content newBank;
    Content legacyBank;
    // The expected CheckOTPLocation result: 1 for the new bank, 2 for the legacy bank, and -1 when
    // nothing is found.
    int location;
    Source block1;                 // where the automatic read of block 1 gets it from
    std::vector<std::string> log;  // of that first read
};

class HardwareBankTest : public HardwareTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(HardwareBankTest, FindsTheFactoryDataWhereTheFamilyKeepsIt)
{
    const BankCase& c = GetParam();
    UseFamily(c.family);
    auto flash = InstallFlash();
    Fill(*flash, Flash::Bank::NewNor, c.newBank, NewBlock1());
    Fill(*flash, Flash::Bank::Legacy, c.legacyBank, LegacyBlock1());

    std::vector<uint8_t> expected;
    if (c.block1 != Source::Nothing) {
        expected = c.block1 == Source::NewBank ? NewBlock1() : LegacyBlock1();
    }
    // The first automatic read of block 1 triggers the location search; the expected log lines
    // come from this call.
    std::vector<uint8_t> block = Manager::ReadDataBlock(eDataBlock1, 0);
    EXPECT_EQ(block, expected);
    EXPECT_EQ(LogTexts(), c.log);
    EXPECT_EQ(Manager::CheckOTPLocation(), c.location);

    // Both logs are cleared, so the second read shows exactly what it costs.
    flash->ClearLog();
    Platform::SystemLog::Clear();
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock1, 0), expected);
    // The second read is only checked where data was found or the family is E2. The M2
    // failing-legacy case, iMX35 and no family are left unchecked here.
    if (c.block1 != Source::Nothing) {
        // Served from the cache.
        EXPECT_TRUE(flash->Log().empty());
        EXPECT_TRUE(LogTexts().empty());
    } else if (std::string(c.family ? c.family : "") == "E2") {
        // Not looked for again.
        EXPECT_TRUE(flash->Log().empty());
        EXPECT_EQ(LogTexts(), std::vector<std::string>{"OTP Block is empty"});
    }
}

const char* const kSearch = "Call from Check OTP Location";
const char* const kNewRead = "OTP read from new NOR BANK";
const char* const kLegacyRead = "OTP read from Legacy OTP Bank";

// On M2 the new bank wins only with a valid block 1 that reads without error; otherwise the legacy
// bank is used, and a failing read there still reports location 2 but yields no data. E2 looks
// only at the new bank. iMX35 and a missing family never reach the driver.
INSTANTIATE_TEST_SUITE_P(
    Families, HardwareBankTest,
    ::testing::Values(
        BankCase{"M2NewBank", "M2", Content::Valid, Content::Valid, 1, Source::NewBank, {kSearch, kNewRead}},
        BankCase{"M2ErasedNewBankUsesLegacy", "M2", Content::Erased, Content::Valid, 2, Source::LegacyBank,
                 {kSearch, kLegacyRead}},
        BankCase{"M2CorruptNewBankUsesLegacy", "M2", Content::Corrupt, Content::Valid, 2, Source::LegacyBank,
                 {kSearch, kLegacyRead}},
        BankCase{"M2FailedReadIsNotTakenForData", "M2", Content::FailingValid, Content::Valid, 2, Source::LegacyBank,
                 {kSearch, kLegacyRead}},
        BankCase{"M2LegacyBankFailing", "M2", Content::Erased, Content::FailingValid, 2, Source::Nothing,
                 {kSearch, kLegacyRead}},
        BankCase{"E2NewBank", "E2", Content::Valid, Content::Erased, 1, Source::NewBank, {kSearch, kNewRead}},
        BankCase{"E2ErasedNewBankHasNothing", "E2", Content::Erased, Content::Valid, -1, Source::Nothing, {kSearch}},
        BankCase{"E2FailedReadHasNothing", "E2", Content::FailingValid, Content::Valid, -1, Source::Nothing,
                 {kSearch}},
        BankCase{"IMX35NeverAsksTheDriver", "iMX35", Content::Valid, Content::Valid, -1, Source::Nothing, {}},
        BankCase{"NoFamily", nullptr, Content::Valid, Content::Valid, -1, Source::Nothing, {}}),
    [](const ::testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

struct CommandCase {
    const char* name;
    bool legacyDevice;
    DataBlockEnum block;
};

class HardwareBlockCommandTest : public HardwareTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(HardwareBlockCommandTest, AutomaticReadsUseTheCommandOfTheBank)
{
    const CommandCase& c = GetParam();
    const Flash::Bank bank = c.legacyDevice ? Flash::Bank::Legacy : Flash::Bank::NewNor;
    UseFamily("M2");
    auto flash = InstallFlash();
    flash->SetBlock(bank, 1, NewBlock1());
    // Blocks 2 and 3 are filled with their own number, so each block's bytes differ.
    std::vector<uint8_t> bytes = c.block == eDataBlock1 ? NewBlock1() : std::vector<uint8_t>(256, c.block);
    flash->SetBlock(bank, c.block, bytes);

    EXPECT_EQ(Manager::ReadDataBlock(c.block, 0), bytes);
    // The earlier commands belong to the location search, so only the last one is the read of the
    // block.
    EXPECT_EQ(flash->CommandCodes().back(), Flash::ReadCommand(bank, c.block));
}

INSTANTIATE_TEST_SUITE_P(Blocks, HardwareBlockCommandTest,
                         ::testing::Values(CommandCase{"NewBlock2", false, eDataBlock2},
                                           CommandCase{"NewBlock3", false, eDataBlock3},
                                           CommandCase{"LegacyBlock1", true, eDataBlock1},
                                           CommandCase{"LegacyBlock2", true, eDataBlock2},
                                           CommandCase{"LegacyBlock3", true, eDataBlock3}),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

class HardwareBlockReadTest : public HardwareTest {};

// Locations -1 and 3 return empty without logging. Location 2 on E2 logs but sends nothing.
// Location 1 returns the erased new bank's 0xFF bytes, and the automatic read that follows is
// served from the cache without any further command.
TEST_F(HardwareBlockReadTest, ExplicitLocations)
{
    UseFamily("E2");
    auto flash = InstallFlash();
    flash->SetBlock(Flash::Bank::Legacy, 3, std::vector<uint8_t>(256, 3));

    EXPECT_TRUE(Manager::ReadDataBlock(eDataBlock3, -1).empty());
    EXPECT_TRUE(Manager::ReadDataBlock(eDataBlock3, 3).empty());
    EXPECT_TRUE(LogTexts().empty());
    // No legacy bank on E2: logged, but not asked.
    EXPECT_TRUE(Manager::ReadDataBlock(eDataBlock3, 2).empty());
    EXPECT_EQ(LogTexts(), std::vector<std::string>{kLegacyRead});
    EXPECT_TRUE(flash->Log().empty());
    // Any successful read is cached, whatever it holds.
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 1), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(flash->Log().size(), 1u);
}

// A read that fails returns empty and leaves the earlier cached 7s in place for the automatic
// read.
TEST_F(HardwareBlockReadTest, AFailedReadLeavesTheCacheAlone)
{
    UseFamily("M2");
    auto flash = InstallFlash();
    flash->SetBlock(Flash::Bank::NewNor, 1, NewBlock1());
    flash->SetBlock(Flash::Bank::NewNor, 3, std::vector<uint8_t>(256, 7));
    ASSERT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), std::vector<uint8_t>(256, 7));

    flash->SetBlock(Flash::Bank::NewNor, 3, std::vector<uint8_t>(256, 8));
    flash->FailBlock(Flash::Bank::NewNor, 3, EIO);
    EXPECT_TRUE(Manager::ReadDataBlock(eDataBlock3, 1).empty());
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), std::vector<uint8_t>(256, 7));
}

// Block numbers outside 1 to 3, such as 0 and 4, have size 0.
TEST_F(HardwareBlockReadTest, BlockSizes)
{
    EXPECT_EQ(Manager::GetDataBlockSize(1), 256);
    EXPECT_EQ(Manager::GetDataBlockSize(3), 256);
    EXPECT_EQ(Manager::GetDataBlockSize(0), 0);
    EXPECT_EQ(Manager::GetDataBlockSize(4), 0);
}

// Each value is one change to an otherwise valid block. CheckChanged alters the last byte;
// TailChanged alters byte 200, which lies past a short block 2's covered bytes.
enum class Shape { Good, DataChanged, CheckChanged, Short, Long, TailChanged };

struct ValidationCase {
    const char* name;
    const char* family;
    int block;
    int block2Length;  // block 2: its length; block 1: unused; block 3: its size
    Shape shape;
    bool valid;
};

// Builds the block a validation case checks. Block 3 is just the given number of 0x5A bytes, so
// only its size matters.
std::vector<uint8_t> Bytes(const ValidationCase& c)
{
    std::vector<uint8_t> bytes;
    if (c.block == 1) {
        bytes = HardwareTest::Block1({{0, 5}});
    } else if (c.block == 2 && c.block2Length <= 248) {
        bytes = HardwareTest::Block2(static_cast<uint32_t>(c.block2Length), {1, 2, 3});
    } else if (c.block == 2) {
        // A length above the most, with the check value of that many bytes after them.
        bytes.assign(256, 0);
        bytes[0] = static_cast<uint8_t>(c.block2Length);
        // The check value covers the first block2Length bytes and is stored low byte first right
        // after them. For 249 it fills bytes 249 to 252, which still fit in 256, so only the
        // length limit can reject it.
        uint32_t value = HardwareTest::Checksum(bytes, c.block2Length);
        for (int i = 0; i < 4; ++i) {
            bytes[c.block2Length + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    } else {
        bytes.assign(static_cast<size_t>(c.block2Length), 0x5A);
    }
    switch (c.shape) {
    case Shape::DataChanged:
        bytes[5] ^= 0x80;
        break;
    case Shape::CheckChanged:
        // For block 1 this alters the stored check value rather than the data.
        bytes[255] ^= 0x80;
        break;
    case Shape::Short:
        // Short and Long are one byte either side of 256.
        bytes.resize(255);
        break;
    case Shape::Long:
        bytes.resize(257);
        break;
    case Shape::TailChanged:
        // With a length of 16, byte 200 lies past the entries and their check value.
        bytes[200] ^= 0x80;
        break;
    case Shape::Good:
        break;
    }
    return bytes;
}

class HardwareValidationTest : public HardwareTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(HardwareValidationTest, ChecksEachBlockByItsRule)
{
    const ValidationCase& c = GetParam();
    UseFamily(c.family);
    EXPECT_EQ(Manager::ValidateDataBlock(static_cast<DataBlockEnum>(c.block), Bytes(c)), c.valid);
}

// Block 1 needs exactly 256 bytes and a matching check value, and is valid only on M2 and E2.
// Block 2 passes with lengths up to 248, and its check covers only the length and entries. Block 3
// accepts any 256 bytes but not 32. Blocks 0 and 4 always fail.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HardwareValidationTest,
    ::testing::Values(ValidationCase{"Block1", "M2", 1, 0, Shape::Good, true},
                      ValidationCase{"Block1OnE2", "E2", 1, 0, Shape::Good, true},
                      ValidationCase{"Block1DataChanged", "M2", 1, 0, Shape::DataChanged, false},
                      ValidationCase{"Block1CheckValueChanged", "M2", 1, 0, Shape::CheckChanged, false},
                      ValidationCase{"Block1Short", "M2", 1, 0, Shape::Short, false},
                      ValidationCase{"Block1Long", "M2", 1, 0, Shape::Long, false},
                      ValidationCase{"Block1OnIMX35", "iMX35", 1, 0, Shape::Good, false},
                      ValidationCase{"Block1WithoutFamily", nullptr, 1, 0, Shape::Good, false},
                      ValidationCase{"Block2Length16", "M2", 2, 16, Shape::Good, true},
                      ValidationCase{"Block2Length4", "E2", 2, 4, Shape::Good, true},
                      ValidationCase{"Block2Length248", "M2", 2, 248, Shape::Good, true},
                      ValidationCase{"Block2Length249", "M2", 2, 249, Shape::Good, false},
                      ValidationCase{"Block2EntryChanged", "M2", 2, 16, Shape::DataChanged, false},
                      ValidationCase{"Block2TailIsNotCovered", "M2", 2, 16, Shape::TailChanged, true},
                      ValidationCase{"Block3Anything", "E2", 3, 256, Shape::Good, true},
                      ValidationCase{"Block3Short", "E2", 3, 32, Shape::Good, false},
                      ValidationCase{"Block3OnIMX35", "iMX35", 3, 256, Shape::Good, false},
                      ValidationCase{"NoSuchBlockEmpty", "M2", 4, 0, Shape::Good, false},
                      ValidationCase{"NoSuchBlock", "M2", 0, 256, Shape::Good, false}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace HardwareTests
