#pragma once
// The check of a HEX image from a package, made whole before anything reaches the PIC.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Boot {

// The record types the flasher tells apart; every other type is read as data.
constexpr uint8_t kPicEndRecord = 0x01;
constexpr uint8_t kPicExtendedAddressRecord = 0x04;  // extended linear address: the upper address

// Whether a record at the address is written to the PIC. Only the start address counts: a record
// that starts at the last address runs on beyond it.
bool PicIsApplicationAddress(uint16_t address);

// What is wrong with the text of the given length (never read past it) as an image the flasher
// programs, in words for the install log ("record 3 (line 3): bad checksum"); empty when it is
// sound: every record whole and sound, the first of type 04, an end record with nothing but blank
// lines after it, at least one data record in the application area, no PIC address written twice,
// no application data under a non-zero upper address, and no data other than 0xFF in records
// dropped past the application (a record starting above kPicLastRecordAddress, upper address 0).
std::string PicImageFault(const char* text, size_t length);

// Whether PicImageFault finds nothing wrong.
bool PicIsSoundImage(const char* text, size_t length);

}  // namespace Boot
