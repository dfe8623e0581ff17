#pragma once
// The PIC's SPI link as the flasher's other sources use it beyond PicFlasher.h.

#include <cstdint>

namespace Boot {

// A 16-bit frame field (a CRC, a count): high byte at at[0], low byte at at[1].
void PicPutWord(uint8_t* at, uint16_t value);

}  // namespace Boot
