// Writing factory data blocks: what is refused, what is skipped, what the driver receives, that a
// written block reads back on every family, and that a failed write is reported.

#include "tests/hardware/HardwareTest.h"

#include <cerrno>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::DataBlockEnum;
using CoreSystem::Hardware::Manager;
using CoreSystem::Hardware::eDataBlock1;
using CoreSystem::Hardware::eDataBlock2;
using CoreSystem::Hardware::eDataBlock3;

// The part-number checks below expect the first entry, 7 here and 9 in NewIdentity, so a read
// shows which identity is in force.
std::vector<uint8_t> Identity() { return HardwareTest::Block1({{0, 7}, {1, 8}}); }
std::vector<uint8_t> NewIdentity() { return HardwareTest::Block1({{0, 9}, {1, 10}}); }
// At 32 bytes, shorter than a 256-byte block, so every write of it shows the padding.
std::vector<uint8_t> Key() { return std::vector<uint8_t>(32, 0xA7); }

// Builds the block that the driver is expected to receive and that is read back. The bytes are
// zero-extended to 256; Key becomes 32 bytes of 0xA7 followed by 224 zeros.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes)
{
    bytes.resize(256, 0);
    return bytes;
}

// Each value is one way a write must be turned down before any command reaches the driver.
enum class Refused { TooLong, Empty, Block1WithoutCheckValue, Block2WithoutLength, NoSuchBlock, OnIMX35 };

struct RefusalCase {
    const char* name;
    Refused what;
};

class HardwareWriteRefusalTest : public HardwareTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HardwareWriteRefusalTest, RefusesWithoutAskingTheDriver)
{
    const RefusalCase& c = GetParam();
    UseFamily(c.what == Refused::OnIMX35 ? "iMX35" : "M2");
    auto flash = InstallFlash();
    // Block 3 with 32 bytes is a write that succeeds in the read-back tests, so each case below
    // breaks exactly one thing about it.
    DataBlockEnum block = eDataBlock3;
    std::vector<uint8_t> bytes(32, 1);
    switch (c.what) {
    case Refused::TooLong:
        // One byte more than the 256-byte block.
        bytes.assign(257, 1);
        break;
    case Refused::Empty:
        bytes.clear();
        break;
    case Refused::Block1WithoutCheckValue:
        block = eDataBlock1;
        bytes = Identity();
        // Flipping a bit of byte 252 makes block 1 no longer match its check value.
        bytes[252] ^= 1;
        break;
    case Refused::Block2WithoutLength:
        block = eDataBlock2;
        // Sixteen bytes of 0xFF do not form a block 2 with a valid length and check value.
        bytes.assign(16, 0xFF);
        break;
    case Refused::NoSuchBlock:
        // 5 is not one of the three data blocks.
        block = static_cast<DataBlockEnum>(5);
        break;
    case Refused::OnIMX35:
        break;
    }
    // A refusal returns -1, while a failed driver write returns an errno value such as EIO, so the
    // two outcomes stay distinguishable.
    EXPECT_EQ(Manager::WriteDataBlock(block, bytes), -1);
    // Not even a read was sent, so the refusal happens before any comparison with the flash.
    EXPECT_TRUE(flash->Log().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, HardwareWriteRefusalTest,
                         ::testing::Values(RefusalCase{"TooLong", Refused::TooLong}, RefusalCase{"Empty", Refused::Empty},
                                           RefusalCase{"Block1WithoutItsCheckValue", Refused::Block1WithoutCheckValue},
                                           RefusalCase{"Block2WithoutItsLength", Refused::Block2WithoutLength},
                                           RefusalCase{"NoSuchBlock", Refused::NoSuchBlock},
                                           RefusalCase{"OnIMX35", Refused::OnIMX35}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Where the factory data lives before the write.
enum class Device { M2NewBank, M2LegacyBank, E2NewBank, E2NoFactoryData };

class HardwareWriteFixture : public HardwareTest {
protected:
    // Sets the family and places the valid Identity block 1 where the device keeps its factory
    // data. E2NoFactoryData puts it in the legacy bank, which E2 never searches, so on that device
    // no identity is found.
    std::shared_ptr<Flash> Prepare(Device device)
    {
        bool m2 = device == Device::M2NewBank || device == Device::M2LegacyBank;
        UseFamily(m2 ? "M2" : "E2");
        auto flash = InstallFlash();
        bool inNewBank = device == Device::M2NewBank || device == Device::E2NewBank;
        flash->SetBlock(inNewBank ? Flash::Bank::NewNor : Flash::Bank::Legacy, 1, Identity());
        return flash;
    }
};

struct ReadBackCase {
    const char* name;
    Device device;
    DataBlockEnum block;
};

class HardwareWriteReadBackTest : public HardwareWriteFixture, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(HardwareWriteReadBackTest, AWrittenBlockReadsBackOnEveryFamily)
{
    const ReadBackCase& c = GetParam();
    auto flash = Prepare(c.device);
    const std::vector<uint8_t> bytes = c.block == eDataBlock1 ? NewIdentity() : Key();
    // What was read (and cached) before the write must not be what is read after it.
    Manager::ReadDataBlock(c.block, 0);
    // Clearing here means only the write's own commands are examined.
    flash->ClearLog();

    ASSERT_EQ(Manager::WriteDataBlock(c.block, bytes), 0);
    const std::vector<uint8_t> expected = Padded(bytes);
    // The driver got the padded block with the block's write command and keeps it in the new bank.
    std::vector<Flash::Command> writes;
    for (const Flash::Command& command : flash->Log()) {
        if (command.command == Flash::WriteCommand(c.block)) {
            writes.push_back(command);
        }
    }
    // Exactly one write of this block reaches the driver, even on legacy devices where other
    // blocks are also written.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, expected);
    // The written block lands in the new bank whichever bank held the factory data before.
    EXPECT_EQ(flash->Block(Flash::Bank::NewNor, c.block), expected);

    EXPECT_EQ(Manager::ReadDataBlock(c.block, 0), expected);
    EXPECT_TRUE(Manager::IsDataBlockValid(c.block));
    // Writing block 3 leaves the part number at 7, or at 0 on E2NoFactoryData. Writing block 1
    // makes it 9 on every device, including the E2 that had no identity before.
    if (c.block != eDataBlock1) {
        // The identity still comes from where the factory data lives.
        EXPECT_EQ(Manager::GetPartNumber(), c.device == Device::E2NoFactoryData ? 0 : 7);
    } else {
        EXPECT_EQ(Manager::GetPartNumber(), 9);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareWriteReadBackTest,
                         ::testing::Values(ReadBackCase{"M2NewBankBlock3", Device::M2NewBank, eDataBlock3},
                                           ReadBackCase{"M2NewBankBlock1", Device::M2NewBank, eDataBlock1},
                                           ReadBackCase{"M2LegacyBankBlock3", Device::M2LegacyBank, eDataBlock3},
                                           ReadBackCase{"M2LegacyBankBlock1", Device::M2LegacyBank, eDataBlock1},
                                           ReadBackCase{"E2NewBankBlock3", Device::E2NewBank, eDataBlock3},
                                           ReadBackCase{"E2NoFactoryDataBlock3", Device::E2NoFactoryData, eDataBlock3},
                                           ReadBackCase{"E2NoFactoryDataBlock1", Device::E2NoFactoryData, eDataBlock1}),
                         [](const ::testing::TestParamInfo<ReadBackCase>& info) { return std::string(info.param.name); });

class HardwareWriteTest : public HardwareWriteFixture {};

// Both banks already hold the padded key, so the manager compares and does not write. Only the
// legacy read and then the new-bank read are sent.
TEST_F(HardwareWriteTest, ContentAlreadyInBothBanksIsNotWritten)
{
    auto flash = Prepare(Device::M2NewBank);
    flash->SetBlock(Flash::Bank::NewNor, 3, Padded(Key()));
    flash->SetBlock(Flash::Bank::Legacy, 3, Padded(Key()));

    EXPECT_EQ(Manager::WriteDataBlock(eDataBlock3, Key()), 0);
    EXPECT_EQ(flash->CommandCodes(), (std::vector<int>{Flash::ReadCommand(Flash::Bank::Legacy, 3),
                                                       Flash::ReadCommand(Flash::Bank::NewNor, 3)}));
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), Padded(Key()));
}

// One bank differs, so the write goes ahead and is followed by a read of the new bank's block 3,
// which confirms what landed in the flash.
TEST_F(HardwareWriteTest, ContentInOneBankOnlyIsWrittenAndReadBack)
{
    auto flash = Prepare(Device::M2NewBank);
    flash->SetBlock(Flash::Bank::NewNor, 3, Padded(Key()));

    EXPECT_EQ(Manager::WriteDataBlock(eDataBlock3, Key()), 0);
    // Before the write the manager looks once where the factory data lives (block 1 of the new
    // bank): the write must last where a restart will read.
    EXPECT_EQ(flash->CommandCodes(),
              (std::vector<int>{Flash::ReadCommand(Flash::Bank::Legacy, 3), Flash::ReadCommand(Flash::Bank::NewNor, 3),
                                Flash::ReadCommand(Flash::Bank::NewNor, 1), Flash::WriteCommand(3),
                                Flash::ReadCommand(Flash::Bank::NewNor, 3)}));
}

struct FailureCase {
    const char* name;
    int writeResult;     // of the write command
    int readBackResult;  // of every read of the new bank's block 3
    // The value WriteDataBlock is expected to return.
    int expected;
};

class HardwareWriteFailureTest : public HardwareWriteFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HardwareWriteFailureTest, IsReportedAndChangesNothingElse)
{
    const FailureCase& c = GetParam();
    // The device keeps its factory data in the legacy bank, with an old key in block 3.
    auto flash = Prepare(Device::M2LegacyBank);
    const std::vector<uint8_t> oldKey(256, 0x11);
    flash->SetBlock(Flash::Bank::Legacy, 3, oldKey);
    // The search has run: the factory data is in the legacy bank, and block 1 is not cached.
    ASSERT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), oldKey);

    // The driver's status is passed through (EIO, EROFS), except that -1 becomes EIO. A write that
    // returns 0 but whose read-back fails is also reported as EIO.
    flash->SetResult(Flash::WriteCommand(3), c.writeResult);
    flash->SetResult(Flash::ReadCommand(Flash::Bank::NewNor, 3), c.readBackResult);
    EXPECT_EQ(Manager::WriteDataBlock(eDataBlock3, Key()), c.expected);

    // The factory data is still read from the legacy bank, and what the write did not get into
    // the flash is not served from the cache.
    flash->ClearLog();
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), oldKey);
    EXPECT_EQ(Manager::GetPartNumber(), 7);
    const int search = Flash::ReadCommand(Flash::Bank::NewNor, 1);
    // The new bank's block 1 is read before each legacy read. The failed write therefore left
    // neither block 3 nor a switch to the new bank in the cache.
    EXPECT_EQ(flash->CommandCodes(), (std::vector<int>{search, Flash::ReadCommand(Flash::Bank::Legacy, 3), search,
                                                       Flash::ReadCommand(Flash::Bank::Legacy, 1)}));
}

// The same legacy device is used for every case, so only the driver results differ between them.
INSTANTIATE_TEST_SUITE_P(Failures, HardwareWriteFailureTest,
                         ::testing::Values(FailureCase{"DriverStatus", EIO, 0, EIO},
                                           FailureCase{"OtherStatus", EROFS, 0, EROFS},
                                           FailureCase{"MinusOneIsAFailureToo", -1, 0, EIO},
                                           FailureCase{"ReadBackFails", 0, EIO, EIO}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- After a restart ---------------------------------------------------------------------------
// A restart forgets what the process knew (cache, where the factory data lives); the flash keeps
// what was written.

std::vector<uint8_t> PortTable() { return Padded(HardwareTest::Block2(12, {1, 2, 3, 4, 5, 6, 7, 8})); }
// A block 2 with a different length and entries, so a read shows whether the written table is the
// one in force.
std::vector<uint8_t> NewPortTable() { return Padded(HardwareTest::Block2(8, {9, 9, 9, 9})); }
// A full 256-byte block, so it is read back unchanged without padding.
std::vector<uint8_t> OldKey() { return std::vector<uint8_t>(256, 0x11); }

struct RestartCase {
    const char* name;
    Device device;
    DataBlockEnum block;
};

class HardwareRestartFixture : public HardwareWriteFixture {
protected:
    // The factory's three blocks where the device keeps them.
    std::shared_ptr<Flash> PrepareAllBlocks(Device device)
    {
        auto flash = Prepare(device);
        // Only the legacy device keeps blocks 2 and 3 in the legacy bank. The others keep them in
        // the new bank beside block 1.
        Flash::Bank bank = device == Device::M2LegacyBank ? Flash::Bank::Legacy : Flash::Bank::NewNor;
        flash->SetBlock(bank, 2, PortTable());
        flash->SetBlock(bank, 3, OldKey());
        return flash;
    }

    // What each block reads back as once written. Only the key needs padding, because the identity
    // and the port tables are built at full size.
    static std::vector<uint8_t> Written(DataBlockEnum block)
    {
        return block == eDataBlock1 ? NewIdentity() : block == eDataBlock2 ? NewPortTable() : Padded(Key());
    }
};

class HardwareWriteRestartTest : public HardwareRestartFixture, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(HardwareWriteRestartTest, AWrittenBlockReadsBackAfterARestart)
{
    const RestartCase& c = GetParam();
    auto flash = PrepareAllBlocks(c.device);
    // Reading the part number first makes the manager locate the factory data before the write, as
    // a running device would have done.
    ASSERT_EQ(Manager::GetPartNumber(), 7);
    ASSERT_EQ(Manager::WriteDataBlock(c.block, Written(c.block)), 0);

    // After the reset nothing cached remains, so every read below comes from the flash through a
    // fresh search.
    Manager::ResetForTest();
    EXPECT_EQ(Manager::ReadDataBlock(c.block, 0), Written(c.block));
    // The blocks not written read as before, from wherever they are read now.
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock2, 0), c.block == eDataBlock2 ? NewPortTable() : PortTable());
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), c.block == eDataBlock3 ? Padded(Key()) : OldKey());
    EXPECT_EQ(Manager::GetPartNumber(), c.block == eDataBlock1 ? 9 : 7);
    // Blocks 1 and 2 still pass their checks after a restart, including on legacy devices whose
    // data moved to the new bank.
    EXPECT_TRUE(Manager::IsDataBlockValid(eDataBlock1));
    EXPECT_TRUE(Manager::IsDataBlockValid(eDataBlock2));
}

// The legacy-bank cases only pass if the write carries the other blocks over into the new bank.
INSTANTIATE_TEST_SUITE_P(Devices, HardwareWriteRestartTest,
                         ::testing::Values(RestartCase{"M2NewBankBlock3", Device::M2NewBank, eDataBlock3},
                                           RestartCase{"M2NewBankBlock1", Device::M2NewBank, eDataBlock1},
                                           RestartCase{"M2LegacyBankBlock3", Device::M2LegacyBank, eDataBlock3},
                                           RestartCase{"M2LegacyBankBlock2", Device::M2LegacyBank, eDataBlock2},
                                           RestartCase{"M2LegacyBankBlock1", Device::M2LegacyBank, eDataBlock1},
                                           RestartCase{"E2NewBankBlock3", Device::E2NewBank, eDataBlock3},
                                           RestartCase{"E2NewBankBlock1", Device::E2NewBank, eDataBlock1}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

class HardwareWriteMoveTest : public HardwareRestartFixture {};

// Writing on a legacy device copies block 2 first, then writes the new block 3, and writes block 1
// last. The new bank therefore has a valid block 1 only once the other blocks are already in it,
// and CheckOTPLocation then reports 1.
TEST_F(HardwareWriteMoveTest, TheNewBankTakesOverOnlyWithItsBlock1Last)
{
    auto flash = PrepareAllBlocks(Device::M2LegacyBank);
    ASSERT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), OldKey());
    flash->ClearLog();

    ASSERT_EQ(Manager::WriteDataBlock(eDataBlock3, Key()), 0);
    std::vector<int> writes;
    for (const Flash::Command& command : flash->Log()) {
        if (command.command == Flash::WriteCommand(1) || command.command == Flash::WriteCommand(2) ||
            command.command == Flash::WriteCommand(3)) {
            writes.push_back(command.command);
        }
    }
    EXPECT_EQ(writes, (std::vector<int>{Flash::WriteCommand(2), Flash::WriteCommand(3), Flash::WriteCommand(1)}));
    // The copied blocks reach the new bank unchanged.
    EXPECT_EQ(flash->Block(Flash::Bank::NewNor, 1), Identity());
    EXPECT_EQ(flash->Block(Flash::Bank::NewNor, 2), PortTable());
    EXPECT_EQ(Manager::CheckOTPLocation(), 1);
}

TEST_F(HardwareWriteMoveTest, ACutBeforeBlock1LeavesTheLegacyBankInCharge)
{
    auto flash = PrepareAllBlocks(Device::M2LegacyBank);
    ASSERT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), OldKey());
    // The power goes (or the driver fails) before block 1 is in the new bank.
    flash->SetResult(Flash::WriteCommand(1), EIO);
    EXPECT_EQ(Manager::WriteDataBlock(eDataBlock3, Key()), EIO);
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), OldKey());

    // After a restart the search still finds no valid block 1 in the new bank, so it settles on
    // the legacy bank (2) and serves the old data.
    Manager::ResetForTest();
    EXPECT_EQ(Manager::CheckOTPLocation(), 2);
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock3, 0), OldKey());
    EXPECT_EQ(Manager::ReadDataBlock(eDataBlock2, 0), PortTable());
    EXPECT_EQ(Manager::GetPartNumber(), 7);
}

}  // namespace
}  // namespace HardwareTests
