// The factory identity getters: block 1 when it is valid, otherwise the boot-data region on M2
// or the built-in defaults of the hardware family.

#include "tests/hardware/HardwareTest.h"

#include "platform/PhysicalMemory.h"

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;
using CoreSystem::Hardware::PortInfo;

// An erased word; a serial copy holding it counts as absent.
constexpr uint32_t kFF = 0xFFFFFFFF;

// A word of four one-byte slots with the code in its first one.
uint32_t Slot(uint32_t code) { return 0xFFFFFF00u | code; }

// Builds a device from a family, an optional valid block 1 and optional boot-data words, for the
// identity getters.
class HardwareIdentityFixture : public HardwareTest {
protected:
    // The device: a block 1 in the new bank when valid (erased banks otherwise) and a boot-data
    // region when given.
    void Prepare(const char* family, bool valid, const Words& block1, bool bootData, const Words& boot)
    {
        UseFamily(family);
        // Boot data from an earlier Prepare in the same test is cleared first.
        Platform::PhysicalMemory::Reset();
        auto flash = InstallFlash();
        if (valid) {
            flash->SetBlock(Flash::Bank::NewNor, 1, Block1(block1));
        }
        if (bootData) {
            SetBootData(boot);
        }
    }
};

// A device set-up and the four identity values it must give.
struct IdentityCase {
    const char* name;
    const char* family;
    bool valid;
    Words block1;
    bool bootData;
    Words boot;
    int hardwareFamily;
    int displayType;
    int serialNumber;
    int partNumber;
};

class HardwareIdentityTest : public HardwareIdentityFixture, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(HardwareIdentityTest, GettersWithTheirFallbacks)
{
    const IdentityCase& c = GetParam();
    Prepare(c.family, c.valid, c.block1, c.bootData, c.boot);
    EXPECT_EQ(Manager::GetHardwareFamily(), c.hardwareFamily);
    EXPECT_EQ(Manager::GetDisplayType(), c.displayType);
    EXPECT_EQ(Manager::GetSerialNumber(), c.serialNumber);
    EXPECT_EQ(Manager::GetPartNumber(), c.partNumber);
}

// Block 1 keeps part in word 0 and serial in word 1, with copies of the serial in words 3 then 5
// (77 and 1234 below), display in word 8 and model in word 9; models 3 and 8 and displays 14 and
// 15 give 0. A valid M2 block wins even without numbers; otherwise boot words 4 and 5 (or 6, 7 and
// 9 when erased) give part and serial, and word 12's second slot (0x10 = 16) and word 13's third
// slot (2) give display and family. E2 always reports family 3 and ignores boot data; iMX35 and no
// family give 0.
INSTANTIATE_TEST_SUITE_P(
    Devices, HardwareIdentityTest,
    ::testing::Values(
        IdentityCase{"M2Block", "M2", true, {{0, 500}, {1, 600}, {8, 1}, {9, 1}}, false, {}, 1, 1, 600, 500},
        IdentityCase{"M2Model2Display12", "M2", true, {{8, 12}, {9, 2}}, false, {}, 2, 12, 0, 0},
        IdentityCase{"M2Model3IsNoFamily", "M2", true, {{8, 13}, {9, 3}}, false, {}, 0, 0, 0, 0},
        IdentityCase{"M2Model7Display16", "M2", true, {{8, 16}, {9, 7}}, false, {}, 7, 16, 0, 0},
        IdentityCase{"M2Model8Display18", "M2", true, {{8, 18}, {9, 8}}, false, {}, 0, 0, 0, 0},
        IdentityCase{"M2Display14", "M2", true, {{8, 14}}, false, {}, 0, 0, 0, 0},
        IdentityCase{"M2Display15", "M2", true, {{8, 15}}, false, {}, 0, 0, 0, 0},
        IdentityCase{"M2Display17", "M2", true, {{8, 17}}, false, {}, 0, 17, 0, 0},
        IdentityCase{"M2SecondSerialCopy", "M2", true, {{1, kFF}, {3, 77}, {5, 88}}, false, {}, 0, 0, 77, 0},
        IdentityCase{"M2ThirdSerialCopy", "M2", true, {{1, kFF}, {3, kFF}, {5, 1234}}, false, {}, 0, 0, 1234, 0},
        IdentityCase{"M2ValidBlockWithoutNumbersIgnoresBootData", "M2", true, {{8, 2}, {9, 2}}, true,
                     {{4, 44}, {5, 55}, {12, Slot(1)}, {13, Slot(1)}}, 2, 2, 0, 0},
        IdentityCase{"M2BootDataFallback", "M2", false, {}, true,
                     {{4, kFF}, {5, kFF}, {6, 66}, {7, 77}, {9, 99}, {12, 0xFFFF10FF}, {13, 0x0502FFFF}}, 2, 16, 77,
                     66},
        IdentityCase{"M2BootDataFirstCopies", "M2", false, {}, true, {{4, 44}, {5, 55}, {6, 66}, {7, 77}, {9, 99}}, 0,
                     0, 55, 44},
        IdentityCase{"M2BootDataThirdSerial", "M2", false, {}, true, {{9, 99}, {12, Slot(13)}, {13, Slot(1)}}, 1, 0,
                     99, 0},
        IdentityCase{"M2BootDataUnwritten", "M2", false, {}, true, {}, 0, 0, 0, 0},
        IdentityCase{"M2NothingAnywhere", "M2", false, {}, false, {}, 0, 0, 0, 0},
        IdentityCase{"E2Block", "E2", true, {{0, 1}, {1, 2}, {8, 13}, {9, 1}}, false, {}, 3, 13, 2, 1},
        IdentityCase{"E2InvalidBlockIgnoresBootData", "E2", false, {}, true,
                     {{4, 44}, {5, 55}, {12, Slot(1)}, {13, Slot(1)}}, 3, 0, 0, 0},
        IdentityCase{"IMX35", "iMX35", true, {{0, 1}, {1, 2}, {8, 1}, {9, 1}}, true, {{4, 44}, {5, 55}}, 0, 0, 0, 0},
        IdentityCase{"NoFamily", nullptr, true, {{0, 1}, {1, 2}, {8, 1}, {9, 1}}, false, {}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// A device set-up and the MAC address, display size, word 62 and port count it must give.
struct DetailCase {
    const char* name;
    const char* family;
    bool valid;
    Words block1;
    uint32_t bootModel;  // 0: no boot-data region
    const char* mac;
    uint64_t macValue;
    uint32_t displaySize;
    int word62;
    size_t ports;
};

class HardwareIdentityDetailTest : public HardwareIdentityFixture, public ::testing::WithParamInterface<DetailCase> {};

// Word 62 of block 2 reads 0 in every case here.
TEST_P(HardwareIdentityDetailTest, AddressSizeWord62AndPorts)
{
    const DetailCase& c = GetParam();
    // A model code of 0 means no boot-data region at all.
    Prepare(c.family, c.valid, c.block1, c.bootModel != 0, {{13, Slot(c.bootModel)}});
    EXPECT_EQ(Manager::GetMACAddressString(), c.mac);
    EXPECT_EQ(Manager::GetMACAddress(), c.macValue);
    EXPECT_EQ(Manager::GetDisplaySize(), c.displaySize);
    EXPECT_EQ(Manager::GetDataBlockWord62(1), c.word62);
    EXPECT_EQ(Manager::GetDataBlockWord62(2), 0);
    EXPECT_EQ(Manager::GetPortList().size(), c.ports);
}

// The string and value agree: 06 is the top byte of the 48-bit value.
const char* const kDefaultMac = "06:00:00:00:00:00";
constexpr uint64_t kDefaultMacValue = 0x0000060000000000ull;

// Word 61 supplies the first two address bytes from its low half and word 60 the last four:
// 0x1234ABCD and 0x01020304 print AB:CD:01:02:03:04, while GetMACAddress keeps all 64 bits. M2
// model 2 has 9 ports and model 1 12; E2 with no word 62 gives -1; the others give 0 ports.
INSTANTIATE_TEST_SUITE_P(
    Devices, HardwareIdentityDetailTest,
    ::testing::Values(DetailCase{"M2Block", "M2", true, {{9, 2}, {11, 0x02D00500}, {60, 0x01020304}, {61, 0x1234ABCD}, {62, 0x42}},
                                 0, "AB:CD:01:02:03:04", 0x1234ABCD01020304ull, 0x02D00500, 0x42, 9},
                      DetailCase{"M2Family2Defaults", "M2", false, {}, 2, kDefaultMac, kDefaultMacValue, 0x01E00320, 0, 9},
                      DetailCase{"M2Family1Defaults", "M2", false, {}, 1, kDefaultMac, kDefaultMacValue, 0x01E00320, 0, 12},
                      DetailCase{"M2Family7Defaults", "M2", false, {}, 7, kDefaultMac, kDefaultMacValue, 0, 0, 0},
                      DetailCase{"M2NoFamilyDefaults", "M2", false, {}, 0, kDefaultMac, kDefaultMacValue, 0, 0, 0},
                      DetailCase{"E2Block", "E2", true, {{11, 0x01E00320}, {60, 0xA0B0C0D0}, {61, 0x0000E0F0}}, 0,
                                 "E0:F0:A0:B0:C0:D0", 0x0000E0F0A0B0C0D0ull, 0x01E00320, -1, 0},
                      DetailCase{"E2Defaults", "E2", false, {}, 0, kDefaultMac, kDefaultMacValue, 0, 0, 0},
                      DetailCase{"IMX35", "iMX35", true, {{60, 1}}, 0, "00:00:00:00:00:00", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

class HardwarePortTest : public HardwareIdentityFixture {};

TEST_F(HardwarePortTest, DecodesTheEntriesOfBlock2)
{
    Prepare("M2", true, {{9, 1}}, false, {});
    // Three entries of 8 bytes from byte 4; the check value lies in the unread bytes of the last.
    std::vector<uint8_t> entries(24, 0xEE);
    // The three bytes read from each entry, starting one byte into the entry.
    const uint8_t read[3][3] = {{0x3F, 1, 0xF1}, {0x50, 3, 0x00}, {0x20, 9, 0x02}};
    for (int k = 0; k < 3; ++k) {
        std::copy(read[k], read[k] + 3, entries.begin() + 8 * k + 1);
    }
    Flash::Installed()->SetBlock(Flash::Bank::NewNor, 2, Block2(24, entries));

    // The port number is the high nibble of the first read byte: 0x3F gives 3, 0x50 gives 5, 0x20
    // gives 2.
    EXPECT_EQ(Manager::GetPortList(), (std::vector<PortInfo>{{3, 3, 2}, {5, 4, 1}, {2, 0, 0}}));
}

TEST_F(HardwarePortTest, ALengthOfFourDecodesOneEntryOverTheCheckValue)
{
    Prepare("E2", true, {}, false, {});
    std::vector<uint8_t> block = Block2(4, {});
    Flash::Installed()->SetBlock(Flash::Bank::NewNor, 2, block);

    std::vector<PortInfo> ports = Manager::GetPortList();
    ASSERT_EQ(ports.size(), 1u);
    // The expected number comes from the block itself, byte 5 being the first read byte of the
    // entry at byte 4.
    EXPECT_EQ(ports[0].number, block[5] >> 4);
}

TEST_F(HardwarePortTest, ALengthOfZeroIsNeverValid)
{
    // The check value of no bytes would have to stand where the length stands.
    Prepare("M2", true, {{9, 2}}, false, {});
    Flash::Installed()->SetBlock(Flash::Bank::NewNor, 2, std::vector<uint8_t>(256, 0));
    // With block 2 rejected, the list comes from the built-in table of model 2: 9 ports.
    EXPECT_EQ(Manager::GetPortList().size(), 9u);
}

// Spot checks of the tables used without a valid block 2: 12 ports for model 1, 9 for model 2.
TEST_F(HardwarePortTest, BuiltInTablesOfTheHardwareFamilies)
{
    Prepare("M2", true, {{9, 1}}, false, {});
    std::vector<PortInfo> family1 = Manager::GetPortList();
    ASSERT_EQ(family1.size(), 12u);
    EXPECT_EQ(family1[3], (PortInfo{0, 2, 1}));
    EXPECT_EQ(family1[9], (PortInfo{0, 3, 2}));
    EXPECT_EQ(family1[11], (PortInfo{1, 4, 2}));

    Prepare("M2", true, {{9, 2}}, false, {});
    std::vector<PortInfo> family2 = Manager::GetPortList();
    ASSERT_EQ(family2.size(), 9u);
    EXPECT_EQ(family2[6], (PortInfo{6, 1, 1}));
    EXPECT_EQ(family2[8], (PortInfo{0, 3, 1}));
}

}  // namespace
}  // namespace HardwareTests
