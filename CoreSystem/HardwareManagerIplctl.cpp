// The boot-flash driver "/dev/iplctl": its descriptor and the serialised command.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/ScopedLock.h"
#include "platform/Devices.h"

#include <fcntl.h>

namespace CoreSystem {
namespace Hardware {

int Manager::GetIplctlHandle()
{
    ScopedLock lock(&descriptorMutex);
    if (!iplctlDescriptor && IsM2OrE2()) {
        iplctlDescriptor.reset(Platform::Open("/dev/iplctl", O_RDWR));
    }
    return iplctlDescriptor.get();
}

int Manager::DevCtl(int descriptor, int command, void* data, size_t length, int* extra)
{
    ScopedLock lock(&devctlMutex);
    return Platform::Devctl(descriptor, command, data, length, extra);
}

}  // namespace Hardware
}  // namespace CoreSystem
