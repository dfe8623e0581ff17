#include "platform/simulation/SimulatedDevice.h"

#include "platform/PhysicalMemory.h"
#include "platform/simulation/BringUpPrograms.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FirmwareTargets.h"
#include "platform/simulation/FlashPrograms.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/LiveLink.h"
#include "platform/simulation/PowerCircuit.h"
#include "platform/simulation/RandomDevice.h"

namespace Platform {

void InstallSimulatedDevice()
{
    // Each simulated part of the device adds its installer here.
    InputDevices::Install();
    PowerCircuit::Install();
    InstallCoreHardware();
    // "/dev/random" appears when start-up runs its driver.
    InstallRandomDevice(false);
    InstallBringUpPrograms();
    FlashPrograms::Install();
    InstallFirmwareTargets();
    // Input pins held as the device starts, last so that nothing above sets them back.
    PhysicalMemory::LoadPresets(PhysicalMemory::kPresetsFile);
    // The display's frames go to the live page too when the device was booted by it.
    LiveLink::InstallFromEnvironment();
}

}  // namespace Platform
