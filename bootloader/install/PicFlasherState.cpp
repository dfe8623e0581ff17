/*
 * Holds the flasher's one shared state object and resets its per-run fields, leaving the SPI link
 * and verbosity as they are.
 */
#include "bootloader/install/PicFlasherState.h"

namespace Boot {

PicFlasherState picFlasher;

void PicFlasherState::StartRun(const char* text, size_t length)
{
    hexText = text;
    // A null text gets length 0, so the parse loop reads nothing.
    hexLength = text ? length : 0;
    parsePosition = 0;
    appCrc = 0xFFFF;
    byteCount = 0;
    queueState = kQueueIdle;
    queueFill = 0;
    queueAddress = 0;
    nextAddress = 0;
    failure.clear();
}

}  // namespace Boot
