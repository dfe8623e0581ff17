#pragma once
// An I2C bus of the simulated device behind its QNX I2C master node ("/dev/i2c6", "/dev/i2c5").
// It takes the master's send and receive commands (a 16-byte header of slave address, address
// format, byte count and stop flag, then the bytes sent or room for the bytes received; see
// platform/I2c.h): a send hands the bytes to the chip attached at that address, a receive asks
// it for the bytes. A transfer to an address with no chip is not acknowledged (EIO); the whole
// bus can be made to fail. Every transfer, in both directions, is recorded.

#include "platform/Device.h"
#include "platform/I2c.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

// A chip on an I2C bus.
class I2CSlave {
public:
    virtual ~I2CSlave() = default;
    // The bytes of one write transfer addressed to the chip: 0 when acknowledged, else an errno.
    virtual int Receive(const std::vector<uint8_t>& bytes) = 0;
    // One read transfer from the chip: fills bytes (sized to the count asked for); 0 when
    // acknowledged, else an errno. A chip that is only ever written does not acknowledge reads.
    virtual int Read(std::vector<uint8_t>& bytes) { return EIO; }
};

class I2CBus : public Device {
public:
    static constexpr unsigned kSendCommand = static_cast<unsigned>(kI2cSendCommand);
    static constexpr unsigned kReceiveCommand = static_cast<unsigned>(kI2cReceiveCommand);
    static constexpr uint32_t kAddress7Bit = kI2cAddress7Bit;
    static constexpr size_t kHeaderSize = sizeof(I2cTransferHeader);

    enum class Direction { Send, Receive };

    struct Transfer {
        uint32_t address;
        uint32_t format;
        bool stop;
        std::vector<uint8_t> bytes;  // sent, or received (none when the receive failed)
        int result;
        Direction direction = Direction::Send;
        size_t length = 0;  // the devctl's buffer size
    };

    void Attach(uint32_t address, std::shared_ptr<I2CSlave> chip);
    std::shared_ptr<I2CSlave> ChipAt(uint32_t address) const;
    // Every transfer fails with the status while it is not 0.
    void SetFailure(int status);

    std::vector<Transfer> Transfers() const;
    void ClearTransfers();

    // The bus registered at the path, if it is one of these.
    static std::shared_ptr<I2CBus> Installed(const std::string& devicePath);

    int Devctl(int command, void* data, size_t length, int* info) override;

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<I2CSlave>> chips_;
    int failure_ = 0;
    std::vector<Transfer> transfers_;
};

}  // namespace Platform
