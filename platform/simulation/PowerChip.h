#pragma once
// The power-management chip of the simulated M2 device, at 7-bit address 0x5A of "/dev/i2c6".
// A write transfer is a register number followed by the values of that register and the ones
// after it. The chip records every transfer it acknowledges and can be made to stop
// acknowledging. What the chip then does with its registers is its own: only they are kept.

#include "platform/simulation/I2CBus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class PowerChip : public I2CSlave {
public:
    static constexpr const char* kBusPath = "/dev/i2c6";
    static constexpr uint32_t kAddress = 0x5A;

    // (register, value) of each register written, in order.
    struct RegisterWrite {
        uint8_t reg;
        uint8_t value;
        bool operator==(const RegisterWrite& other) const { return reg == other.reg && value == other.value; }
    };

    // Transfers are not acknowledged (EIO) while set.
    void SetFailing(bool failing);
    std::vector<RegisterWrite> Writes() const;
    // The register's last value written, 0 when never written.
    uint8_t Register(uint8_t reg) const;

    // The chip attached at kAddress of the bus at kBusPath, if there is one.
    static std::shared_ptr<PowerChip> Installed();

    int Receive(const std::vector<uint8_t>& bytes) override;

private:
    mutable std::mutex mutex_;
    bool failing_ = false;
    std::vector<RegisterWrite> writes_;
    std::map<uint8_t, uint8_t> registers_;
};

}  // namespace Platform
