#include "SimulatedDevice.h"

#include "InputDevices.h"
#include "BringUpPrograms.h"

namespace Platform {

void InstallSimulatedDevice()
{
    // Each simulated part of the device adds its installer here.
    InputDevices::Install();
    InstallBringUpPrograms();
}

}  // namespace Platform
