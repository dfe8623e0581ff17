#pragma once
// A simulated device whose devctl commands are logged and can be made to answer with a set
// result: the base of the boot flash, the touch controller's devices, the SPI master and the CAN
// node. Each command's own work is the derived device's Perform, run under the device's lock.

#include "platform/Device.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Platform {

class CommandDevice : public Device {
public:
    struct Command {
        int command;
        size_t length;
        std::vector<uint8_t> data;  // the buffer as it stood after the command
        int result;
    };

    // From now on the command answers with the result and does nothing else; 0 gives it back its
    // ordinary behaviour. Any value can be set, -1 included, to stand for a misbehaving driver.
    void SetResult(int command, int result);
    // Every command received, in order.
    std::vector<Command> Log() const;
    // The commands of the log alone, in order.
    std::vector<int> CommandCodes() const;
    void ClearLog();

    int Devctl(int command, void* data, size_t length, int* info) override;

protected:
    // The command's own work; the lock is held.
    virtual int Perform(int command, uint8_t* data, size_t length) = 0;

    mutable std::mutex mutex_;
    std::vector<Command> log_;

private:
    std::map<int, int> results_;
};

}  // namespace Platform
