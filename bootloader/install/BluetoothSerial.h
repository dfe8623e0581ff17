#pragma once
// The serial line to the Bluetooth module: opening it with the module's settings, the even parity
// its loader's link needs, and a small set of port helpers over one module-wide descriptor.
//
// Settings are made with the host's termios values: hardware flow control is CRTSCTS and the speed
// B115200 (the device's own bit values for them mean baud rates here).

#include <cstddef>
#include <cstdint>
#include <string>

namespace Boot {

// Opens the port for reading and writing: 115200 baud both ways, hardware flow control on, parity
// off, no bell on a full input queue, no newline translation on output; applied at once and again
// with pending data flushed. The descriptor, or negative when the open failed.
int BluetoothOpenSerial(const std::string& path);
// Even parity on (the framing of the module's loader link) or off, applied with a flush. The
// result of the final set call (0, or -1).
int BluetoothSetParity(int descriptor, bool on);

// Writes every byte, going on after a partial write or an interrupted one; a write that transfers
// nothing or fails ends the attempt. The number of bytes written (length when all went out).
size_t BluetoothWriteAll(int descriptor, const void* data, size_t length);

// ---- Port helpers over one module-wide descriptor -----------------------------------------------
// Opens the port (not as the controlling terminal) raw: 115200 baud, 8 data bits, 1 stop bit, no
// parity, no flow control, modem lines ignored, reads of at least one byte. 0, or -1.
int UartOpen(const std::string& path);
void UartClose();
// 0 when all count bytes went out, -1 when a write failed or transferred nothing.
int UartWrite(size_t count, const void* data);
// Reads count bytes, waiting up to timeout ms for each read (in tenths of a second, at most 25.5 s).
// count, 0 when a read timed out, -1 on an error.
int UartRead(size_t count, void* buffer, int timeoutMs);
// Milliseconds of the monotonic clock (32 bits; compare by difference).
uint32_t UartMilliseconds();

}  // namespace Boot
