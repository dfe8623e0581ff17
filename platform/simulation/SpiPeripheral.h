#pragma once
// A chip on a simulated SPI bus. The master hands it every exchange on the bus: as many bytes come
// back as go out, in the same exchange.

#include "platform/Spi.h"

#include <cstddef>
#include <cstdint>

namespace Platform {

class SpiPeripheral {
public:
    virtual ~SpiPeripheral() = default;

    // One exchange with the device number and configuration the master used; receive has room
    // for length bytes and holds 0xFF (nobody driving the line) until the chip fills it.
    virtual void Exchange(uint32_t device, const SpiConfig& config, const uint8_t* send, uint8_t* receive,
                          size_t length) = 0;
};

}  // namespace Platform
