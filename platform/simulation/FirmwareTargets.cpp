#include "FirmwareTargets.h"

#include "platform/Devices.h"
#include "platform/Programs.h"

#include <cctype>
#include <string>
#include <vector>

namespace Platform {

namespace {

// "/dev/spiN" for each unit the command line names with "-uN" or "-u N".
std::vector<std::string> SpiNodes(const std::vector<std::string>& argv)
{
    std::vector<std::string> nodes;
    for (size_t i = 1; i < argv.size(); ++i) {
        std::string unit;
        if (argv[i] == "-u" && i + 1 < argv.size()) {
            unit = argv[++i];
        } else if (argv[i].rfind("-u", 0) == 0) {
            unit = argv[i].substr(2);
        }
        bool digits = !unit.empty();
        for (char c : unit) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        }
        if (digits) {
            nodes.push_back("/dev/spi" + unit);
        }
    }
    return nodes;
}

}  // namespace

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
        Programs::RegisterDriver("spi-master", NodeList(SpiNodes));
    }
    return device;
}

void InstallFirmwareTargets()
{
    InstallUicoTouch(false);
    InstallCoProcessor();
}

}  // namespace Platform
