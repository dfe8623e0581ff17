#pragma once
// The CAN node "/dev/can0" of the simulated device, served by the K38 co-processor's driver
// "k38-spi". The device stays registered, but it opens only while its node stands in the device
// root, that is while the driver runs and has made the node appear (the driver's start, its
// delay, a test that keeps the node from appearing and a slay all act on the node); otherwise an
// open fails with ENOENT as it does for a path nobody serves.
//
// Its one command reboots the co-processor into its loader (one data byte sent). The command's
// devctl result can be set; every command is logged.

#include "platform/Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class CanDevice : public Device {
public:
    static constexpr const char* kPath = "/dev/can0";
    static constexpr unsigned kRebootToLoader = 0x80010503;

    struct Command {
        int command;
        std::vector<uint8_t> data;
        int result;
    };

    // From now on the command answers with the result and does nothing else; 0 gives it back its
    // ordinary behaviour.
    void SetResult(int command, int result);

    std::vector<Command> Log() const;
    // How often the co-processor was rebooted into its loader.
    int LoaderReboots() const;
    int OpenCount() const;

    static std::shared_ptr<CanDevice> Installed();

    int Open(int flags) override;
    int Devctl(int command, void* data, size_t length, int* info) override;

private:
    mutable std::mutex mutex_;
    std::map<int, int> results_;
    std::vector<Command> log_;
    int reboots_ = 0;
    int opens_ = 0;
};

}  // namespace Platform
