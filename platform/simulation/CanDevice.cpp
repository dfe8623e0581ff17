#include "CanDevice.h"

#include "platform/DeviceRoot.h"
#include "platform/Devices.h"
#include "platform/Programs.h"

namespace Platform {

void CanDevice::SetResult(int command, int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (result == 0) {
        results_.erase(command);
    } else {
        results_[command] = result;
    }
}

std::vector<CanDevice::Command> CanDevice::Log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

int CanDevice::LoaderReboots() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reboots_;
}

int CanDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::shared_ptr<CanDevice> CanDevice::Installed()
{
    return std::dynamic_pointer_cast<CanDevice>(DeviceRegistry::Find(kPath));
}

int CanDevice::Open(int)
{
    if (!NodeStands(kPath)) {
        return ENOENT;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
    return 0;
}

int CanDevice::Devctl(int command, void* data, size_t length, int*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int result;
    auto set = results_.find(command);
    if (set != results_.end()) {
        result = set->second;
    } else if (static_cast<unsigned>(command) != kRebootToLoader) {
        result = ENOTTY;
    } else if (!data || length != 1) {
        result = EINVAL;
    } else {
        ++reboots_;
        result = 0;
    }
    Command entry{command, {}, result};
    if (bytes && length) {
        entry.data.assign(bytes, bytes + length);
    }
    log_.push_back(std::move(entry));
    return result;
}

}  // namespace Platform
