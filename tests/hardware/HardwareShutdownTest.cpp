// Shutdown by family: the power-management chip on M2 (also when its bus fails), the GPIO power
// bits and the i.MX35 watchdog reset.

#include "tests/hardware/HardwareTest.h"

#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/PowerChip.h"

#include <cerrno>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;
using Platform::PhysicalMemory;
using Platform::PowerChip;

enum class Bus { Working, Missing, BusFails, ChipFails };

struct ShutdownCase {
    const char* name;
    const char* family;
    Bus bus;
    bool gpioMapFails;
    std::vector<std::string> log;
    std::vector<PowerChip::RegisterWrite> chipWrites;
    std::vector<Platform::RegisterWrite> registerWrites;
};

class HardwareShutdownTest : public HardwareTest, public ::testing::WithParamInterface<ShutdownCase> {};

constexpr uint32_t kOtherBits = 0x12345A5A;

TEST_P(HardwareShutdownTest, RunsTheSequenceOfTheFamily)
{
    const ShutdownCase& c = GetParam();
    UseFamily(c.family);
    PhysicalMemory::SetWord(Platform::kM2PowerGpioAddress, kOtherBits);
    PhysicalMemory::SetWord(Platform::kE2PowerGpioAddress, kOtherBits);
    auto bus = Platform::InstallPowerHardware();
    auto chip = PowerChip::Installed();
    ASSERT_NE(chip, nullptr);
    if (c.bus == Bus::Missing) {
        Platform::DeviceRegistry::Unregister(PowerChip::kBusPath);
    } else if (c.bus == Bus::BusFails) {
        bus->SetFailure(EIO);
    } else if (c.bus == Bus::ChipFails) {
        chip->SetFailing(true);
    }
    PhysicalMemory::FailMappingsAt(Platform::kM2PowerGpioAddress, c.gpioMapFails);
    PhysicalMemory::ClearWrites();

    Manager::Shutdown();

    EXPECT_EQ(LogTexts(), c.log);
    EXPECT_EQ(chip->Writes(), c.chipWrites);
    std::vector<Platform::RegisterWrite> writes = PhysicalMemory::Writes();
    ASSERT_EQ(writes.size(), c.registerWrites.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].address, c.registerWrites[i].address);
        EXPECT_EQ(writes[i].value, c.registerWrites[i].value);
        EXPECT_EQ(writes[i].width, c.registerWrites[i].width);
    }
}

const char* const kM2 = "HardwareManager: Shutdown M2";
const char* const kEnabled = "HardwareManager: M2 PMIC Watchdog Enabled";
const char* const kReset = "HardwareManager: M2 PMIC Watchdog Timer Reset";
const char* const kFailed11 = "HardwareManager: M2 PMIC i2c_write failed: reg = 11 data = 69";
const char* const kFailed13 = "HardwareManager: M2 PMIC i2c_write failed: reg = 13 data = 1";

const Platform::RegisterWrite kM2PowerOff{Platform::kM2PowerGpioAddress, (kOtherBits | 0x100) & ~0x100u, 32};

INSTANTIATE_TEST_SUITE_P(
    Families, HardwareShutdownTest,
    ::testing::Values(
        ShutdownCase{"M2", "M2", Bus::Working, false, {kM2, kEnabled, kReset}, {{0x11, 0x69}, {0x13, 0x01}},
                     {kM2PowerOff}},
        ShutdownCase{"M2BusMissing", "M2", Bus::Missing, false, {kM2, kFailed11, kFailed13}, {}, {kM2PowerOff}},
        ShutdownCase{"M2BusFails", "M2", Bus::BusFails, false, {kM2, kFailed11, kFailed13}, {}, {kM2PowerOff}},
        ShutdownCase{"M2ChipDoesNotAnswer", "M2", Bus::ChipFails, false, {kM2, kFailed11, kFailed13}, {}, {kM2PowerOff}},
        ShutdownCase{"M2GpioCannotBeMapped", "M2", Bus::Working, true, {kM2, kEnabled, kReset},
                     {{0x11, 0x69}, {0x13, 0x01}}, {}},
        ShutdownCase{"E2", "E2", Bus::Working, false, {"HardwareManager: Shutdown E2"}, {},
                     {{Platform::kE2PowerGpioAddress, (kOtherBits | 0x00200000) & ~0x00200000u, 32}}},
        ShutdownCase{"IMX35", "iMX35", Bus::Working, false, {"HardwareManager: Shutdown iMX35"}, {},
                     {{Platform::kIMX35WatchdogAddress, 0, 16}}},
        ShutdownCase{"NoFamily", nullptr, Bus::Working, false, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ShutdownCase>& info) { return std::string(info.param.name); });

class HardwareShutdownBusTest : public HardwareTest {};

TEST_F(HardwareShutdownBusTest, SendsTwoSevenBitWritesToTheChip)
{
    UseFamily("M2");
    auto bus = Platform::InstallPowerHardware();
    Manager::Shutdown();

    std::vector<Platform::I2CBus::Transfer> transfers = bus->Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    for (const Platform::I2CBus::Transfer& transfer : transfers) {
        EXPECT_EQ(transfer.address, 0x5Au);
        EXPECT_EQ(transfer.format, 2u);
        EXPECT_TRUE(transfer.stop);
        EXPECT_EQ(transfer.result, 0);
    }
    EXPECT_EQ(transfers[0].bytes, (std::vector<uint8_t>{0x11, 0x69}));
    EXPECT_EQ(transfers[1].bytes, (std::vector<uint8_t>{0x13, 0x01}));
    EXPECT_EQ(PowerChip::Installed()->Register(0x11), 0x69);
    EXPECT_EQ(PhysicalMemory::GetWord(Platform::kM2PowerGpioAddress) & Platform::kM2PowerGpioBit, 0u);
}

}  // namespace
}  // namespace HardwareTests
