#include "SimulatedDevice.h"

namespace Platform {

void InstallSimulatedDevice()
{
    // Each simulated part of the device adds its installer here.
}

}  // namespace Platform
