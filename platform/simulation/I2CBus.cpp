/*
 * Simulates an I2C bus device. Chips attach by address, and Devctl takes a send or receive request
 * made of a header and data bytes, hands it to the chip at that address and records the transfer.
 * The chips, the injected failure and the transfer log all sit behind one mutex. That mutex is not
 * held while a chip handles the bytes.
 */
#include "platform/simulation/I2CBus.h"

#include "platform/Devices.h"

#include <cstring>

namespace Platform {

void I2CBus::Attach(uint32_t address, std::shared_ptr<I2CSlave> chip)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Attaching at a used address replaces the chip there.
    chips_[address] = std::move(chip);
}

std::shared_ptr<I2CSlave> I2CBus::ChipAt(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = chips_.find(address);
    return found == chips_.end() ? nullptr : found->second;
}

void I2CBus::SetFailure(int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = status;
}

std::vector<I2CBus::Transfer> I2CBus::Transfers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

void I2CBus::ClearTransfers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.clear();
}

std::shared_ptr<I2CBus> I2CBus::Installed(const std::string& devicePath)
{
    return std::dynamic_pointer_cast<I2CBus>(DeviceRegistry::Find(devicePath));
}

int I2CBus::Devctl(int command, void* data, size_t length, int*)
{
    const unsigned code = static_cast<unsigned>(command);
    // Requests refused by these checks return early and are not recorded.
    if (code != kSendCommand && code != kReceiveCommand) {
        return ENOTTY;
    }
    if (!data || length < kHeaderSize) {
        return EINVAL;
    }
    uint32_t header[4];
    // The header is read as four 32-bit words: address, format, byte count and a flag.
    std::memcpy(header, data, kHeaderSize);
    const uint32_t count = header[2];
    // The count must fit in the bytes after the header; length is at least the header size here,
    // so the subtraction can't wrap.
    if (count > length - kHeaderSize) {
        return EINVAL;
    }
    uint8_t* bytes = static_cast<uint8_t*>(data) + kHeaderSize;
    const bool receive = code == kReceiveCommand;
    Transfer transfer{header[0], header[1], header[3] != 0, {}, 0, receive ? Direction::Receive : Direction::Send,
                      length};
    if (!receive) {
        transfer.bytes.assign(bytes, bytes + count);
    }

    std::shared_ptr<I2CSlave> chip;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = chips_.find(transfer.address);
        chip = found == chips_.end() ? nullptr : found->second;
        // An injected failure takes precedence over the format check, which takes precedence over
        // a missing chip.
        if (failure_ != 0) {
            transfer.result = failure_;
        } else if (transfer.format != kAddress7Bit) {
            transfer.result = EINVAL;
        } else if (!chip) {
            transfer.result = EIO;
        }
    }
    if (transfer.result == 0 && !receive) {
        transfer.result = chip->Receive(transfer.bytes);
    } else if (transfer.result == 0) {
        std::vector<uint8_t> answer(count);
        transfer.result = chip->Read(answer);
        if (transfer.result == 0) {
            // A chip that answers fewer bytes leaves the rest zero; it never writes past the count.
            answer.resize(count);
            if (count > 0) {
                std::memcpy(bytes, answer.data(), count);
            }
            transfer.bytes = std::move(answer);
        }
    }
    int result = transfer.result;
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request that passed the header checks is logged, failed ones included; a failed
    // receive keeps no bytes.
    transfers_.push_back(std::move(transfer));
    return result;
}

}  // namespace Platform
