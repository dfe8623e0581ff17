#include "SimulatedDevice.h"

#include "BringUpPrograms.h"
#include "CoreHardware.h"
#include "FirmwareTargets.h"
#include "FlashPrograms.h"
#include "InputDevices.h"
#include "PowerCircuit.h"
#include "RandomDevice.h"
#include "platform/PhysicalMemory.h"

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
}

}  // namespace Platform
