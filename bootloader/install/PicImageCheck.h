#pragma once
// The check of a HEX image from a package, made whole before anything reaches the PIC.

#include <cstddef>
#include <cstdint>

namespace Boot {

// The record types the flasher tells apart; every other type is read as data.
constexpr uint8_t kPicEndRecord = 0x01;
constexpr uint8_t kPicExtendedAddressRecord = 0x04;  // extended linear address: the upper address

// Whether a record at the address is written to the PIC. Only the start address counts: a record
// that starts at the last address runs on beyond it.
bool PicIsApplicationAddress(uint16_t address);

// Whether the text of the given length (never read past it) is an image the flasher programs:
// every record whole and sound, the first of type 04, an end record with nothing but blank lines
// after it, no PIC address written twice and no application data under a non-zero upper address.
bool PicIsSoundImage(const char* text, size_t length);

}  // namespace Boot
