#pragma once
// The random-number node "/dev/random" of the simulated device, served by the driver "random"
// (start-up runs "random -p"). Reads give bytes from a seeded generator, the same for the same
// seed, so a run can be repeated. Tests can put the exact bytes to come in front of the
// generator, let the device run dry after a number of bytes (a read then gives what is left and
// every later one 0), or make every open fail with an errno.
//
// The device stays registered, but it opens only while its node stands in the device root, that
// is while the driver runs; otherwise an open fails with ENOENT as it does for a path nobody
// serves.

#include "platform/Device.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace Platform {

class RandomDevice : public Device {
public:
    static constexpr const char* kPath = "/dev/random";
    static constexpr uint32_t kDefaultSeed = 0x5EED0001;

    explicit RandomDevice(uint32_t seed = kDefaultSeed);

    // The next reads give these bytes, after any set before, then the generator goes on.
    void QueueBytes(const std::vector<uint8_t>& bytes);
    // After this many more bytes the device gives nothing more (until set again).
    void RunDryAfter(size_t bytes);
    // Every open fails with the errno from now on; 0 lets opens through again.
    void RefuseOpen(int error);
    // Bytes handed out by reads so far.
    size_t BytesRead() const;
    int OpenCount() const;

    // The driver registered at kPath, if it is one of these.
    static std::shared_ptr<RandomDevice> Installed();

    int Open(int flags) override;
    ssize_t Read(void* buffer, size_t length) override;
    ssize_t Write(const void* buffer, size_t length) override;

private:
    mutable std::mutex mutex_;
    std::mt19937 generator_;
    std::deque<uint8_t> queued_;
    size_t left_ = std::numeric_limits<size_t>::max();
    size_t read_ = 0;
    int refuseOpen_ = 0;
    int opens_ = 0;
};

// Registers a RandomDevice at RandomDevice::kPath and the driver "random", whose start makes
// "/dev/random" and "/dev/urandom" appear. With driverRunning the node stands at once; otherwise
// it appears when the driver is started, as on the device. Returns the device.
std::shared_ptr<RandomDevice> InstallRandomDevice(bool driverRunning = true);

}  // namespace Platform
