#pragma once
// The SPI master calls of the program (spi_open, spi_setcfg, spi_xchange, spi_close) on the host.
// The master's node ("/dev/spi0", ...) is a device of the device registry; configuration and
// exchanges reach it as the devctl commands below, so a simulated master logs them, can be made
// to refuse them, and hands each exchange to whatever chip sits on its bus.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// The mode word: the low byte is the character length in bits, the rest are flags.
constexpr uint32_t kSpiModeCharLengthMask = 0x000000FF;
constexpr uint32_t kSpiModeClockIdleHigh = 0x00000100;   // clear: the clock idles low
constexpr uint32_t kSpiModeClockPhaseHalf = 0x00000200;  // data taken on the second clock edge
constexpr uint32_t kSpiModeMsbFirst = 0x00000400;        // clear: least significant bit first
constexpr uint32_t kSpiModeChipSelectHigh = 0x00000800;  // clear: chip select active low

struct SpiConfig {
    uint32_t mode;
    uint32_t clockRate;  // Hz
};

// The devctl commands behind the calls. Set configuration: data is SpiConfigRequest. Exchange:
// data is an SpiExchangeHeader followed by length bytes to send; the master overwrites those
// bytes with what came back.
constexpr int kSpiSetConfigCommand = 0x40085301;
constexpr int kSpiExchangeCommand = 0xC0085302;

struct SpiConfigRequest {
    uint32_t device;
    SpiConfig config;
};

struct SpiExchangeHeader {
    uint32_t device;
    uint32_t length;
};

// A descriptor (above 0) or -1 with errno set.
int SpiOpen(const std::string& path);
int SpiClose(int descriptor);
// 0, or -1 with errno set to the master's answer.
int SpiSetConfig(int descriptor, uint32_t device, const SpiConfig& config);
// Sends length bytes and receives as many at once (receive may be null to drop them). The
// number of bytes exchanged, or -1 with errno set.
int SpiExchange(int descriptor, uint32_t device, const void* send, void* receive, int length);

}  // namespace Platform
