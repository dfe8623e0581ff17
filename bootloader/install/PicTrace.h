#pragma once
// The PIC flasher's trace prints on standard output, switched by the verbosity's bits.

#include <cstdint>

namespace Boot {

bool PicSpiTraceOn();
bool PicFlashTraceOn();

// Each byte, then the CRC computed over them, as the link's trace shows a frame.
void PicTraceCrc(const uint8_t* bytes, int length, uint16_t crc);
// Five trace lines of a reply, one byte each.
void PicTraceReply(const char* title, const uint8_t* reply);

}  // namespace Boot
