/*
 * Builds the simulated device's core hardware. This covers the boot flash filled from the factory
 * data, with its blocks and images kept across runs, and the optional boot-data region. It also
 * covers the power-hold GPIO bits and the power chip's I2C bus. InstallCoreHardware loads the data
 * and calls the two installers in turn, and each installer registers its device and hands it back.
 */
#include "platform/simulation/CoreHardware.h"

#include "platform/DeviceRoot.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/simulation/PowerChip.h"

#include <cstdlib>
#include <iostream>

namespace Platform {

void InstallCoreHardware()
{
    FactoryData data;
    std::string error;
    if (!FactoryData::Load(data, error)) {
        std::cerr << "factory data: " << error << "; using the defaults" << std::endl;
        // Load may have filled the data partly before failing, so the defaults replace it whole.
        data = FactoryData();
    }
    if (data.deviceFamily != "none") {
        // The last argument, 0, leaves an existing DEVICEFAMILY as it is. The value "none" sets
        // nothing.
        setenv("DEVICEFAMILY", data.deviceFamily.c_str(), 0);
    }
    InstallBootFlash(data);
    InstallPowerHardware();
}

std::shared_ptr<BootFlashDevice> InstallBootFlash(const FactoryData& data)
{
    auto flash = std::make_shared<BootFlashDevice>();
    if (data.bank != FactoryData::Bank::None) {
        // Block 1 goes into the bank the data names. With Bank::None both banks stay erased.
        flash->SetBlock(data.bank == FactoryData::Bank::NewNor ? BootFlashDevice::Bank::NewNor
                                                               : BootFlashDevice::Bank::Legacy,
                        1, data.Block1());
    }
    // What the device wrote into its flash in earlier runs is still there.
    std::string error;
    // This runs after SetBlock, so new-bank blocks loaded from the file replace the block 1 just
    // set.
    if (!flash->KeepWrites(MapPath(BootFlashDevice::kWritesFile), error)) {
        std::cerr << "boot flash: " << error << "; the blocks written before are lost" << std::endl;
    }
    flash->KeepImages(MapPath(BootFlashDevice::kBootImageFile), MapPath(BootFlashDevice::kIplImageFile));
    if (data.bootData) {
        std::vector<uint8_t> region = data.BootDataRegion();
        PhysicalMemory::SetBytes(kBootDataRegionAddress, region.data(), region.size());
    }
    DeviceRegistry::Register(BootFlashDevice::kPath, flash);
    return flash;
}

std::shared_ptr<I2CBus> InstallPowerHardware()
{
    // The read-modify-write sets only the power-hold bit and keeps the other output bits; for
    // example, 0x00000001 becomes 0x00000101.
    PhysicalMemory::SetWord(kM2PowerGpioAddress, PhysicalMemory::GetWord(kM2PowerGpioAddress) | kM2PowerGpioBit);
    PhysicalMemory::SetWord(kE2PowerGpioAddress, PhysicalMemory::GetWord(kE2PowerGpioAddress) | kE2PowerGpioBit);
    auto bus = std::make_shared<I2CBus>();
    bus->Attach(PowerChip::kAddress, std::make_shared<PowerChip>());
    DeviceRegistry::Register(PowerChip::kBusPath, bus);
    return bus;
}

}  // namespace Platform
