/*
 * Counts the co-processor's reboots into its loader, and opens only while the node stands in the
 * device root.
 */
#include "platform/simulation/CanDevice.h"

#include "platform/DeviceRoot.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"

namespace Platform {

int CanDevice::LoaderReboots() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reboots_;
}

int CanDevice::Open(int)
{
    if (!DeviceFiles::Stands(kPath)) {
        return ENOENT;
    }
    return 0;
}

int CanDevice::Perform(int command, uint8_t* data, size_t length)
{
    // Any other command is unknown to this node and gets ENOTTY.
    if (static_cast<unsigned>(command) != kRebootToLoader) {
        return ENOTTY;
    }
    if (!data || length != 1) {
        return EINVAL;
    }
    // The count is changed under the lock Devctl holds, and LoaderReboots takes the same lock.
    ++reboots_;
    return 0;
}

}  // namespace Platform
