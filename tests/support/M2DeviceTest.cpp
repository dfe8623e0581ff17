/*
 * Sets DEVICEFAMILY and AUTOLOADPATH for an M2 after the base setup and resets the hardware
 * manager. TearDown restores both variables in reverse order before the base teardown.
 */
#include "tests/support/M2DeviceTest.h"

#include "CoreSystem/HardwareManager.h"

namespace TestSupport {

void M2DeviceTest::SetUp()
{
    DeviceTest::SetUp();
    family_ = std::make_unique<ScopedEnvironment>("DEVICEFAMILY", "M2");
    base_ = std::make_unique<ScopedEnvironment>("AUTOLOADPATH", nullptr);
    CoreSystem::Hardware::Manager::ResetForTest();
}

void M2DeviceTest::TearDown()
{
    base_.reset();
    family_.reset();
    DeviceTest::TearDown();
}

}  // namespace TestSupport
