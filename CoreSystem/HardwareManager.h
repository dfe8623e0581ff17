#pragma once
// All-static access to the device's hardware: which SoC family the process runs on.

#include <pthread.h>

namespace CoreSystem {
namespace Hardware {

enum DeviceFamilyEnum {
    eDeviceFamilyNone = 0,
    eDeviceFamilyiMX35 = 1,
    eDeviceFamilyM2 = 2,
    eDeviceFamilyE2 = 3,
};

class Manager {
public:
    // Read once from DEVICEFAMILY ("M2", "iMX35", "E2"; anything else is none).
    static int GetDeviceFamily();
    static bool IsM2OrE2();
    static bool IsE2();
    static bool IsM2();

    // Forgets the process-wide state so that the next call reads it again. For tests.
    static void ResetForTest();

private:
    static bool familyRead;
    static int deviceFamily;
    static pthread_mutex_t familyMutex;
};

}  // namespace Hardware
}  // namespace CoreSystem
