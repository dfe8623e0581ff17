/*
 * Simulates a random-number device node. Read hands out queued bytes first and then generator
 * bytes, within a budget set by RunDryAfter. Open fails with ENOENT when the node is absent, or
 * with the error set by RefuseOpen. InstallRandomDevice registers the device, can remove its node
 * to mimic a driver that is not running, and registers the driver program once.
 */
#include "platform/simulation/RandomDevice.h"

#include "platform/Devices.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"

#include <algorithm>
#include <string>

namespace Platform {

RandomDevice::RandomDevice(uint32_t seed) : generator_(seed) {}

void RandomDevice::QueueBytes(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
}

void RandomDevice::RunDryAfter(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    left_ = bytes;
}

void RandomDevice::RefuseOpen(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refuseOpen_ = error;
}

size_t RandomDevice::BytesRead() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return read_;
}

int RandomDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::shared_ptr<RandomDevice> RandomDevice::Installed()
{
    return std::dynamic_pointer_cast<RandomDevice>(DeviceRegistry::Find(kPath));
}

int RandomDevice::Open(int)
{
    // Checked before the lock, so a missing node gives ENOENT even while a refusal error is set.
    if (!DeviceFiles::Stands(kPath)) {
        return ENOENT;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseOpen_ != 0) {
        return refuseOpen_;
    }
    ++opens_;
    return 0;
}

ssize_t RandomDevice::Read(void* buffer, size_t length)
{
    if (length > 0 && !buffer) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: after RunDryAfter(10), a read of 16 returns 10 bytes and later reads return 0.
    const size_t count = std::min(length, left_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) {
        if (!queued_.empty()) {
            out[i] = queued_.front();
            queued_.pop_front();
        } else {
            out[i] = static_cast<uint8_t>(generator_());
        }
    }
    // The largest size_t stands for no limit and is never decreased.
    if (left_ != std::numeric_limits<size_t>::max()) {
        left_ -= count;
    }
    read_ += count;
    return static_cast<ssize_t>(count);
}

// Writing to the node adds to the device's entropy pool; the generator here takes none of it.
ssize_t RandomDevice::Write(const void*, size_t length) { return static_cast<ssize_t>(length); }

std::shared_ptr<RandomDevice> InstallRandomDevice(bool driverRunning)
{
    auto device = std::make_shared<RandomDevice>();
    DeviceRegistry::Register(RandomDevice::kPath, device);
    if (!driverRunning) {
        // The device stays registered while its node is removed.
        RemoveNode(RandomDevice::kPath);
    }
    // Only the first call registers the program, with both node paths.
    if (!Programs::IsRegistered("random")) {
        Programs::RegisterDriver("random", std::vector<std::string>{RandomDevice::kPath, "/dev/urandom"});
    }
    return device;
}

}  // namespace Platform
