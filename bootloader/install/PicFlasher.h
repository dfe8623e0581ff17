#pragma once
// The PIC microcontroller's firmware flasher: a module of plain functions with module-wide state
// (one programming run at a time, main thread only). The PIC sits on the SoC's SPI bus behind
// "/dev/spi0"; its reset line and chip select are GPIO port 0 outputs.
//
// Every exchange with the PIC is a request frame (code, 0xAA, data, CRC-16 high and low) followed
// by poll frames (0x08, request bytes 1 and 2, CRC-16) whose 5 received bytes are the reply (the
// request's code, two data bytes, CRC-16). The CRC is CRC-16/MODBUS from 0xFFFF.
//
// The image is an Intel HEX text: a first record of type 04, data records at 16-bit addresses
// (records starting at 0x2400 to 0xAFF6 are written, others dropped; an image whose dropped records
// past 0xAFF6 hold anything but 0xFF is refused) gathered in address order into 256-byte blocks,
// and an end record. Data under a non-zero upper address (type 04) may not land in 0x2400 to
// 0xAFF6: such an image was linked for another place and is refused.
// The flasher erases the PIC's application flash, writes the blocks and has the PIC confirm the
// CRC-16 and byte count of everything written.
//
// Sources: PicSpiLink.cpp (the link, its frames and CRC-16), PicImageCheck.cpp (the check of the
// whole image), PicHexReader.cpp (reading and programming the image), PicBlockQueue.cpp (the
// blocks and the verification); what the module keeps between calls is PicFlasherState.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Boot {

// ---- Link and hardware ---------------------------------------------------------------------------
constexpr const char* kPicSpiPath = "/dev/spi0";
constexpr uint32_t kPicSpiDevice = 0;
// 8-bit characters, data on the second clock edge, most significant bit first, clock idle low,
// chip select active low.
constexpr uint32_t kPicSpiMode = 0x608;
constexpr uint32_t kPicSpiClockRate = 200000;

constexpr uint64_t kPicPinWriteProtect = 0xE6060000;  // takes the inverted value before each select write
constexpr uint64_t kPicPinSelect = 0xE6060004;        // GPIO or peripheral function of port 0's pins
constexpr uint64_t kPicGpioInOut = 0xE6050004;        // port 0 in/out select (1: output)
constexpr uint64_t kPicGpioOutput = 0xE6050008;       // port 0 output data (other outputs share it)
constexpr uint32_t kPicResetBit = 1u << 0;            // active low
constexpr uint32_t kPicChipSelectBit = 1u << 18;      // active low
constexpr unsigned kPicResetPulseMs = 10;

// ---- Frames ------------------------------------------------------------------------------------
constexpr uint8_t kPicFrameMarker = 0xAA;  // byte 1 of every request
constexpr uint8_t kPicRequestData = 0xB0;  // data byte of the short requests
constexpr uint8_t kPicPollCode = 0x08;
constexpr int kPicPollLength = 5;  // poll frame and reply, CRC included
constexpr int kPicCrcLength = 2;
constexpr int kPicTries = 3;  // one request, then up to two polls

constexpr uint8_t kPicEraseCode = 0x31;
constexpr uint8_t kPicWriteCode = 0x32;
constexpr uint8_t kPicVerifyCode = 0x33;
constexpr uint8_t kPicQuery4Code = 0x04;
constexpr uint8_t kPicQuery2Code = 0x02;
constexpr uint8_t kPicQuery18Code = 0x12;
constexpr uint8_t kPicQuery8Code = 0x08;

constexpr int kPicBlockSize = 256;
constexpr int kPicWriteHeaderLength = 6;                                // code, 0xAA, address, 0x01, 0x00
constexpr int kPicWriteLength = kPicWriteHeaderLength + kPicBlockSize;  // 262, without the CRC
constexpr int kPicVerifyLength = 10;                                    // without the CRC
constexpr uint8_t kPicVerifyAccepted = 0x3E;                            // '>' in both reply data bytes

constexpr unsigned kPicRequestDelayMs = 10;  // before every short request
constexpr unsigned kPicEraseDelayMs = 500;
constexpr unsigned kPicPollDelayMs = 20;  // write, verify and most queries
constexpr unsigned kPicQuery4DelayMs = 10;

// ---- Image -------------------------------------------------------------------------------------
constexpr uint16_t kPicFirstAddress = 0x2400;
constexpr uint16_t kPicLastRecordAddress = 0xAFF6;  // a record may start here and run on beyond

// ---- The module's functions ----------------------------------------------------------------------
// Takes I/O privilege, opens and configures the SPI link, sets the reset and chip-select pins up
// as outputs and pulses the PIC's reset. The descriptor (above 0), or -1. The descriptor and the
// output-data register stay open for the rest of the process.
int PicSpiOpen();

// PicProgramHex on the same arguments.
int PicUpdateFirmware(int descriptor, const char* text, size_t length);
// Programs the HEX text of the given length (never read past it). The whole text is checked
// first; one that is not a well-formed image, or that writes a PIC address twice, is refused
// before anything reaches the PIC. 1 when the PIC confirmed the image, else -1.
int PicProgramHex(int descriptor, const char* text, size_t length);
// Why the last PicProgramHex returned -1, in words for the install log; empty after a run the
// PIC confirmed.
std::string PicFailureReason();

// A short request (code, 0xAA, 0xB0) after a 10 ms pause, with kPicTries tries. 1 with reply byte 1
// << 8 | reply byte 2 in value, or -1 with value 0. The fourth argument is not used.
int PicSpiRequest(int descriptor, uint8_t code, uint16_t* value, int unused, unsigned pollDelayMs);
// Appends the CRC-16 to the frame's length bytes (the buffer has room for two more), sends it,
// then polls after the delay while tries last (tries - 1 polls; zero or less sends no poll) until
// a reply with the request's code and a good CRC arrives in reply (5 bytes). 1 or 0. The frame
// buffer holds the last poll frame afterwards.
int PicSpiTransmit(int descriptor, uint8_t* frame, uint8_t* reply, int tries, int length, unsigned pollDelayMs);
// Writes one block of kPicBlockSize bytes at the PIC address and adds it to the byte count and the
// application CRC. 1 or -1.
int PicWriteBlock(int descriptor, uint16_t address, const uint8_t* data);
// Gathers data into blocks, writing each block once it is full or once data arrives that does not
// continue it (the rest of the block padded with 0xFF). Address 0 with count 0 flushes the block
// being gathered.
void PicQueueBlock(int descriptor, uint16_t address, const uint8_t* data, uint16_t count);
// Asks the PIC to check the application CRC and byte count of everything written. 1 when it
// answers ">>", else -1.
int PicVerifyAppCrc(int descriptor);
// CRC-16/MODBUS (reflected polynomial 0xA001, no final XOR) continued over the data.
uint16_t PicCrc16Update(const uint8_t* data, size_t length, uint16_t crc);

// Queries of the PIC's loader: PicSpiRequest with the code and its poll delay.
int PicQueryCode4(int descriptor, uint16_t* value);
int PicQueryCode2(int descriptor, uint16_t* value);
int PicQueryCode18(int descriptor, uint16_t* value);
int PicQueryCode8(int descriptor, uint16_t* value);

// The value of a hex digit (0-9, A-F, a-f); any other character is 0.
uint8_t PicHexDigit(char c);
// The HEX text's character at the parse position, moving the position on; 0 at the text's end.
char PicNextChar();

}  // namespace Boot
