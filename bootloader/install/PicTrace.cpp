/*
 * Prints the PIC link's trace lines on standard output. The two switches test bits of the shared
 * flasher state's verbosity, and both printers use that state's traceCounter as their loop index.
 */
#include "bootloader/install/PicTrace.h"

#include "bootloader/install/PicFlasherState.h"

#include <cstdio>

namespace Boot {

bool PicSpiTraceOn() { return (picFlasher.verbosity & PicFlasherState::kSpiTrace) != 0; }

bool PicFlashTraceOn() { return (picFlasher.verbosity & PicFlasherState::kFlashTrace) != 0; }

void PicTraceCrc(const uint8_t* bytes, int length, uint16_t crc)
{
    for (picFlasher.traceCounter = 0; picFlasher.traceCounter < length; ++picFlasher.traceCounter) {
        std::printf(" %02X ", bytes[picFlasher.traceCounter]);
    }
    std::printf(" calculated chksum %04X\n ", crc);
    std::printf("\n");
}

void PicTraceReply(const char* title, const uint8_t* reply)
{
    // One line for each of the reply's kPicPollLength bytes, each line led by the title.
    for (picFlasher.traceCounter = 0; picFlasher.traceCounter < kPicPollLength; ++picFlasher.traceCounter) {
        std::printf("%s%02X \n", title, reply[picFlasher.traceCounter]);
    }
}

}  // namespace Boot
