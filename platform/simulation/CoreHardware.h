#pragma once
// The parts of the simulated device that the hardware manager talks to: the boot flash
// "/dev/iplctl" with the factory data, the boot-data region the boot code leaves in on-chip
// memory, the power-hold GPIO outputs and the power-management chip on "/dev/i2c6".

#include "platform/simulation/BootFlashDevice.h"
#include "platform/simulation/FactoryData.h"
#include "platform/simulation/I2CBus.h"

#include <cstdint>
#include <memory>

namespace Platform {

// Physical addresses of the boot-data region and of the power registers.
constexpr uint64_t kBootDataRegionAddress = 0xE63C0000;
constexpr uint64_t kM2PowerGpioAddress = 0xE6050008;  // GPIO bank 0 output data, bit 8 holds the power
constexpr uint32_t kM2PowerGpioBit = 0x00000100;
constexpr uint64_t kE2PowerGpioAddress = 0xE6055008;  // GPIO bank 5 output data, bit 21 holds the power
constexpr uint32_t kE2PowerGpioBit = 0x00200000;
constexpr uint64_t kIMX35WatchdogAddress = 0x53FDC000;  // writing 0 resets the i.MX35

// The whole set from the factory data file of the device root (the defaults when there is none;
// a file that cannot be read is reported on standard error and the defaults are used). Sets
// DEVICEFAMILY from the file when the environment has none, as the device's start scripts do.
void InstallCoreHardware();

// The boot flash with block 1 of the data in its bank (the other blocks erased) and, over that,
// the blocks the device wrote in earlier runs (BootFlashDevice::kWritesFile), and the boot-data
// region when the data asks for it. Returns the registered driver.
std::shared_ptr<BootFlashDevice> InstallBootFlash(const FactoryData& data);

// The power-hold GPIO bits set, and "/dev/i2c6" with the power-management chip. Returns the bus.
std::shared_ptr<I2CBus> InstallPowerHardware();

}  // namespace Platform
