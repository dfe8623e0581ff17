#pragma once
// The Atmel touch controller's tuning node "/dev/atmel-tune" of the simulated device. Its one
// command takes a 32-byte buffer holding the device path of a tune file (NUL-padded) and loads
// that file into the controller. The simulated driver reads the file from the device root and
// keeps what it loaded; a missing file answers ENOENT. The command's devctl result can be set;
// every command is logged.

#include "platform/simulation/CommandDevice.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class AtmelTuneDevice : public CommandDevice {
public:
    static constexpr const char* kPath = "/dev/atmel-tune";
    static constexpr unsigned kLoadTune = 0x80040502;
    static constexpr size_t kPathBufferSize = 32;

    struct LoadedTune {
        std::string path;
        std::vector<uint8_t> tune;
    };

    // From now on every tune loaded replaces the host file (TouchDuraDevice::kTuneFile's place).
    void KeepTune(const std::string& hostPath);

    // Every tune loaded, in order.
    std::vector<LoadedTune> Loaded() const;

private:
    int Perform(int command, uint8_t* data, size_t length) override;

    std::vector<LoadedTune> loaded_;
    std::string tuneFile_;
};

}  // namespace Platform
