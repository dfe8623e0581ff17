#pragma once
// Gives the simulated device a factory identity: the part and serial number are saved in the
// factory data, the hardware manager forgets what it read, and the core hardware is installed
// anew to serve the saved data. Call it before the code under test first reads the hardware.

#include <cstdint>

namespace TestSupport {

void SetDeviceIdentity(uint32_t partNumber, uint32_t serialNumber);

}  // namespace TestSupport
