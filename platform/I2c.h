#pragma once
// The QNX I2C master driver's requests as the program issues them with devctl on the master's
// node ("/dev/i2c5", "/dev/i2c6", ...). Each buffer starts with a 16-byte header (four 32-bit
// words) and carries the bytes to send, or room for the bytes to receive, after it.

#include <cstdint>

namespace Platform {

// Send: header, then the bytes. Receive: header, then the bytes the slave returns.
constexpr int kI2cSendCommand = static_cast<int>(0x80100505u);
constexpr int kI2cReceiveCommand = static_cast<int>(0xC0100506u);

// Address formats of the header.
constexpr uint32_t kI2cAddress7Bit = 2;

struct I2cTransferHeader {
    uint32_t address;  // the slave's address
    uint32_t format;   // kI2cAddress7Bit
    uint32_t length;   // bytes to send or to receive
    uint32_t stop;     // 1: end the transfer with a stop condition
};
static_assert(sizeof(I2cTransferHeader) == 16, "the I2C transfer header is 16 bytes");

}  // namespace Platform
