// The process-wide state of the hardware manager, the device family and the reset for tests.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/ScopedLock.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"

#include <cstdlib>
#include <string>

namespace CoreSystem {
namespace Hardware {

bool Manager::familyRead = false;
int Manager::deviceFamily = eDeviceFamilyNone;
const uint32_t* Manager::bootData = nullptr;
// Kept for the life of the process, and not closed at its exit (after the device calls themselves
// may be gone).
DeviceHandle& Manager::iplctlDescriptor = *new DeviceHandle;
int Manager::otpLocation = eOTPLocationAutomatic;
std::map<DataBlockEnum, std::vector<uint8_t>> Manager::dataBlockCache;
int32_t Manager::bootCount = 0;

pthread_mutex_t Manager::devctlMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t Manager::familyMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t Manager::descriptorMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t Manager::shutdownMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t Manager::formatCheckMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t Manager::loaderMutex = PTHREAD_MUTEX_INITIALIZER;

int Manager::GetDeviceFamily()
{
    // familyMutex covers both the check of familyRead and the parse, so threads making the first
    // call together parse DEVICEFAMILY only once and all get the same family.
    ScopedLock lock(&familyMutex);
    if (familyRead) {
        return deviceFamily;
    }
    // The flag is set before the variable is read, so an unset or unknown DEVICEFAMILY keeps
    // eDeviceFamilyNone until ResetForTest, and the variable is never read again.
    familyRead = true;
    const char* value = std::getenv("DEVICEFAMILY");
    std::string family = value ? value : "";
    // The comparisons are exact and case-sensitive: "m2" or "M2 " gives eDeviceFamilyNone.
    if (family == "M2") {
        deviceFamily = eDeviceFamilyM2;
    } else if (family == "iMX35") {
        deviceFamily = eDeviceFamilyiMX35;
    } else if (family == "E2") {
        deviceFamily = eDeviceFamilyE2;
    }
    return deviceFamily;
}

bool Manager::IsM2OrE2()
{
    int family = GetDeviceFamily();
    return family == eDeviceFamilyM2 || family == eDeviceFamilyE2;
}

bool Manager::IsE2() { return GetDeviceFamily() == eDeviceFamilyE2; }
bool Manager::IsM2() { return GetDeviceFamily() == eDeviceFamilyM2; }

void Manager::ResetForTest()
{
    {
        ScopedLock lock(&familyMutex);
        familyRead = false;
        deviceFamily = eDeviceFamilyNone;
    }
    if (bootData) {
        // The length is kBootDataSize, the same length GetBootData maps; the const_cast is needed
        // only because the pointer is stored as const.
        Platform::MunmapDeviceMemory(const_cast<uint32_t*>(bootData), kBootDataSize);
        bootData = nullptr;
    }
    {
        ScopedLock lock(&descriptorMutex);
        iplctlDescriptor.reset();
    }
    // These three are cleared without a lock because they are used from one thread. With bootCount
    // back at 0, ReadBootCount reads "bootCount.bin" again on its next call.
    otpLocation = eOTPLocationAutomatic;
    dataBlockCache.clear();
    bootCount = 0;
}

}  // namespace Hardware
}  // namespace CoreSystem
