#include "FirmwareTargets.h"

#include "SpiMasterDevice.h"

#include "platform/DeviceRoot.h"
#include "platform/Devices.h"
#include "platform/Programs.h"

#include <cctype>
#include <iostream>
#include <string>
#include <vector>

namespace Platform {

std::shared_ptr<TouchDuraDevice> InstallUicoTouch(bool driverRunning)
{
    auto device = std::make_shared<TouchDuraDevice>();
    DeviceRegistry::Register(TouchDuraDevice::kPath, device);
    if (!driverRunning) {
        RemoveNode(TouchDuraDevice::kPath);
        if (!Programs::IsRegistered("touch-dura")) {
            Programs::RegisterDriver("touch-dura", std::vector<std::string>{TouchDuraDevice::kPath});
        }
    }
    return device;
}

std::shared_ptr<AtmelTuneDevice> InstallAtmelTouch()
{
    auto device = std::make_shared<AtmelTuneDevice>();
    DeviceRegistry::Register(AtmelTuneDevice::kPath, device);
    return device;
}

std::shared_ptr<CanDevice> InstallCoProcessor()
{
    auto device = std::make_shared<CanDevice>();
    DeviceRegistry::Register(CanDevice::kPath, device);
    // The node stands only while the K38 driver runs.
    RemoveNode(CanDevice::kPath);
    Programs::RegisterDriver("k38-spi", std::vector<std::string>{CanDevice::kPath});
    if (!Programs::IsRegistered("spi-master")) {
        Programs::RegisterDriver("spi-master", Programs::UnitNodes("/dev/spi"));
    }
    return device;
}

std::shared_ptr<PicLoader> InstallPic()
{
    auto pic = std::make_shared<PicLoader>();
    // What was flashed into the PIC in earlier runs is still there.
    std::string error;
    if (!pic->KeepFlash(MapPath(PicLoader::kFlashFile), error)) {
        std::cerr << "PIC flash: " << error << "; ignored, the flash starts erased" << std::endl;
    }
    auto master = std::make_shared<SpiMasterDevice>(PicLoader::kSpiPath);
    master->Attach(pic);
    DeviceRegistry::Register(PicLoader::kSpiPath, master);
    // The node stands only while the SPI master's driver runs.
    RemoveNode(PicLoader::kSpiPath);
    if (!Programs::IsRegistered("spi-master")) {
        Programs::RegisterDriver("spi-master", Programs::UnitNodes("/dev/spi"));
    }
    PicLoader::ConnectPins(pic);
    return pic;
}

void InstallFirmwareTargets()
{
    InstallUicoTouch(false);
    InstallCoProcessor();
    InstallPic();
}

}  // namespace Platform
