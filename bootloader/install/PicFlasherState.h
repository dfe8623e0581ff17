#pragma once
// What the PIC flasher keeps between its calls: one set per process, used from the main thread
// only and not guarded (one programming run at a time). Shared by the flasher's sources; not for
// other modules.

#include "bootloader/install/PicFlasher.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Boot {

struct PicFlasherState {
    // Switches in verbosity.
    static constexpr uint32_t kSpiTrace = 1u << 0;
    static constexpr uint32_t kFlashTrace = 1u << 1;

    enum QueueState : uint8_t { kQueueIdle = 0, kQueueCollecting = 1, kQueueFlushPending = 2 };

    // The SPI link and its trace.
    uint32_t spiDevice = kPicSpiDevice;
    uintptr_t chipSelectRegister = 0;  // the output-data register; 0 until PicSpiOpen has mapped it
    uint16_t traceCounter = 0;         // byte index of the trace prints
    uint32_t verbosity = kSpiTrace;

    // The HEX text being programmed.
    const char* hexText = nullptr;
    size_t hexLength = 0;
    size_t parsePosition = 0;  // index of the next character

    // What has gone to the PIC: application bytes (fill bytes included) and their CRC-16.
    uint16_t byteCount = 0;
    uint16_t appCrc = 0xFFFF;

    // The block being gathered: its PIC address, the bytes held and the address at which the next
    // data must start to continue it.
    uint8_t queueState = kQueueIdle;
    uint16_t queueFill = 0;
    uint16_t queueAddress = 0;
    uint16_t nextAddress = 0;
    uint8_t blockBuffer[kPicBlockSize] = {};

    // Why the last run did not end in the PIC's confirmation; empty while it has not failed.
    std::string failure;

    // A programming run of the text starts afresh: parse position 0, application CRC 0xFFFF, byte
    // count 0, the queue idle, no failure.
    void StartRun(const char* text, size_t length);
};

extern PicFlasherState picFlasher;

}  // namespace Boot
