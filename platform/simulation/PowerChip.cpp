/*
 * Simulates an I2C chip whose registers are filled by write transfers. Receive stores each value
 * at the register named by the first byte plus its offset and records each write; Register and
 * Writes read that state back under the same mutex.
 */
#include "platform/simulation/PowerChip.h"

namespace Platform {

void PowerChip::SetFailing(bool failing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = failing;
}

std::vector<PowerChip::RegisterWrite> PowerChip::Writes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

uint8_t PowerChip::Register(uint8_t reg) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = registers_.find(reg);
    return found == registers_.end() ? 0 : found->second;
}

std::shared_ptr<PowerChip> PowerChip::Installed()
{
    std::shared_ptr<I2CBus> bus = I2CBus::Installed(kBusPath);
    // Also null when the chip at that address is of another type.
    return bus ? std::dynamic_pointer_cast<PowerChip>(bus->ChipAt(kAddress)) : nullptr;
}

int PowerChip::Receive(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failing_) {
        return EIO;
    }
    if (bytes.empty()) {
        return 0;
    }
    uint8_t reg = bytes[0];
    // The register number is 8-bit, so a run of values past 0xFF continues at 0x00. Example: bytes
    // 0x10, 7, 9 set register 0x10 to 7 and 0x11 to 9.
    for (size_t i = 1; i < bytes.size(); ++i, ++reg) {
        registers_[reg] = bytes[i];
        writes_.push_back({reg, bytes[i]});
    }
    return 0;
}

}  // namespace Platform
