#include "SimulatedDevice.h"

#include "InputDevices.h"

namespace Platform {

void InstallSimulatedDevice()
{
    // Each simulated part of the device adds its installer here.
    InputDevices::Install();
}

}  // namespace Platform
