/*
 * Runs each devctl command under the device lock and logs it with its buffer as it stood
 * afterwards. A command answers with its set result when one exists, and otherwise with the
 * derived device's Perform.
 */
#include "platform/simulation/CommandDevice.h"

namespace Platform {

void CommandDevice::SetResult(int command, int result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A result of 0 is not stored: erasing the entry lets Perform run again for the command.
    if (result == 0) {
        results_.erase(command);
    } else {
        results_[command] = result;
    }
}

std::vector<CommandDevice::Command> CommandDevice::Log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<int> CommandDevice::CommandCodes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> codes;
    for (const Command& command : log_) {
        codes.push_back(command.command);
    }
    return codes;
}

void CommandDevice::ClearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

int CommandDevice::Devctl(int command, void* data, size_t length, int*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t* bytes = static_cast<uint8_t*>(data);
    auto set = results_.find(command);
    // A set result skips Perform, so the buffer is logged untouched.
    int result = set != results_.end() ? set->second : Perform(command, bytes, length);
    Command entry{command, length, {}, result};
    // A null buffer or a zero length logs no data bytes.
    if (bytes && length) {
        entry.data.assign(bytes, bytes + length);
    }
    log_.push_back(std::move(entry));
    return result;
}

}  // namespace Platform
