/*
 * Saves a part and serial number in the simulated factory data, then resets the hardware manager
 * and installs the core hardware again so the next read serves them.
 */
#include "tests/support/DeviceIdentity.h"

#include "CoreSystem/HardwareManager.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FactoryData.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

void SetDeviceIdentity(uint32_t partNumber, uint32_t serialNumber)
{
    Platform::FactoryData data;
    data.partNumber = partNumber;
    data.serialNumber = serialNumber;
    std::string error;
    // ASSERT_TRUE returns from this function on failure, so the hardware is then left untouched.
    ASSERT_TRUE(data.Save(error)) << error;
    CoreSystem::Hardware::Manager::ResetForTest();
    Platform::InstallCoreHardware();
}

}  // namespace TestSupport
