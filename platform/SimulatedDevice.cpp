#include "SimulatedDevice.h"

#include "InputDevices.h"
#include "CoreHardware.h"
#include "BringUpPrograms.h"

namespace Platform {

void InstallSimulatedDevice()
{
    // Each simulated part of the device adds its installer here.
    InputDevices::Install();
    InstallCoreHardware();
    InstallBringUpPrograms();
}

}  // namespace Platform
