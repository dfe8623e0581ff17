#pragma once
// An I2C bus of the simulated device behind its QNX I2C master node ("/dev/i2c6"). It takes the
// master's send command (a 16-byte header of slave address, address format, byte count and stop
// flag, then the bytes) and hands the bytes to the chip attached at that address. A transfer to
// an address with no chip is not acknowledged (EIO); the whole bus can be made to fail. Every
// transfer is recorded.

#include "platform/Device.h"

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
};

class I2CBus : public Device {
public:
    static constexpr unsigned kSendCommand = 0x80100505;
    static constexpr uint32_t kAddress7Bit = 2;
    static constexpr size_t kHeaderSize = 16;

    struct Transfer {
        uint32_t address;
        uint32_t format;
        bool stop;
        std::vector<uint8_t> bytes;
        int result;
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
