#include "HardwareManager.h"

#include "ScopedLock.h"

#include <cstdlib>
#include <string>

namespace CoreSystem {
namespace Hardware {

bool Manager::familyRead = false;
int Manager::deviceFamily = eDeviceFamilyNone;
pthread_mutex_t Manager::familyMutex = PTHREAD_MUTEX_INITIALIZER;

int Manager::GetDeviceFamily()
{
    ScopedLock lock(&familyMutex);
    if (familyRead) {
        return deviceFamily;
    }
    familyRead = true;
    const char* value = std::getenv("DEVICEFAMILY");
    std::string family = value ? value : "";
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
    ScopedLock lock(&familyMutex);
    familyRead = false;
    deviceFamily = eDeviceFamilyNone;
}

}  // namespace Hardware
}  // namespace CoreSystem
