/*
 * Creates the simulated parts that take firmware and registers each under its device path in
 * DeviceRegistry. It then removes each node, so the node is absent until the matching driver
 * program runs. Drivers are registered with Programs together with the nodes they bring up. The
 * shared "spi-master" entry is added only when not yet registered, so InstallCoProcessor and
 * InstallPic work in either order. Files under the device root carry tuning, PIC flash and
 * Bluetooth firmware from one run to the next.
 */
#include "platform/simulation/FirmwareTargets.h"

#include "platform/simulation/SpiMasterDevice.h"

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
    device->KeepTune(MapPath(TouchDuraDevice::kTuneFile));
    DeviceRegistry::Register(TouchDuraDevice::kPath, device);
    // With the driver already running the node stays and no driver entry is needed; an existing
    // "touch-dura" entry is never replaced.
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
    // Keeps its tuning in the same device-root file as the UICO controller.
    device->KeepTune(MapPath(TouchDuraDevice::kTuneFile));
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
    // A flash file that won't load is reported, and the run goes on.
    if (!pic->KeepFlash(MapPath(PicLoader::kFlashFile), error)) {
        std::cerr << "PIC flash: " << error << "; ignored, the flash starts erased" << std::endl;
    }
    auto master = std::make_shared<SpiMasterDevice>(PicLoader::kSpiPath);
    // The PIC is reached only through the SPI master, which is the device registered at the path.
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

namespace {

constexpr const char* kUsbSerialPort = "/dev/serusb1";

// "devc-serscif ... scifbN" serves "/dev/serN" for the unit its last argument names.
std::vector<std::string> SciFNodes(const std::vector<std::string>& argv)
{
    const std::string prefix = "scifb";
    // The program name alone names no unit. The last argument must be "scifb" followed by at least
    // one digit: "scifb1" gives "/dev/ser1", while "scifb" or "scifbx" give none.
    if (argv.size() < 2) {
        return {};
    }
    const std::string& unit = argv.back();
    if (unit.size() <= prefix.size() || unit.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    for (size_t i = prefix.size(); i < unit.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(unit[i]))) {
            return {};
        }
    }
    return {"/dev/ser" + unit.substr(prefix.size())};
}

// "devc-serusb" serves a node only for an adapter that is there.
std::vector<std::string> UsbSerialNodes(const std::vector<std::string>&)
{
    // The registry is asked when this runs, so the answer follows what is installed at that
    // moment.
    if (std::dynamic_pointer_cast<BluetoothModule>(DeviceRegistry::Find(kUsbSerialPort))) {
        return {kUsbSerialPort};
    }
    return {};
}

}  // namespace

std::shared_ptr<BluetoothModule> InstallBluetoothModule(const std::string& port)
{
    auto module = std::make_shared<BluetoothModule>(port);
    std::string error;
    if (!module->KeepFirmware(MapPath(BluetoothModule::kFirmwareFile), error)) {
        std::cerr << "Bluetooth firmware: " << error << "; ignored, the module runs its factory firmware" << std::endl;
    }
    DeviceRegistry::Register(port, module);
    // The node stands only while the port's driver runs.
    RemoveNode(port);
    // Both serial drivers are registered on every call, whichever port the module sits on.
    Programs::RegisterDriver("devc-serscif", NodeList(SciFNodes));
    Programs::RegisterDriver("devc-serusb", NodeList(UsbSerialNodes));
    return module;
}

void InstallFirmwareTargets()
{
    // The touch node waits for "touch-dura" to be started.
    InstallUicoTouch(false);
    InstallCoProcessor();
    InstallPic();
    InstallBluetoothModule();
}

}  // namespace Platform
