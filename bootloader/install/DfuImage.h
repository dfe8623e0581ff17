#pragma once
// DFU image files for the Bluetooth module: the firmware body followed by the 16-byte DFU file
// suffix (little-endian): device release, product ID, vendor ID, DFU version 0x0100, the signature
// "UFD" with the suffix length 16, and a CRC. The CRC is the reflected CRC-32 (0xEDB88320) from
// 0xFFFFFFFF without a final XOR over the body and the suffix's first 12 bytes; it has nothing to
// do with the system's own CRC-32. The body starts with the tag "CSR-dfu1" or "CSR-dfu2"; bytes
// 16 to 72 hold a text shown as the firmware info.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Boot {

constexpr size_t kDfuSuffixLength = 16;
constexpr size_t kDfuSuffixCrcOffset = 12;  // the CRC covers the suffix up to here
constexpr uint16_t kDfuFileVersion = 0x0100;
constexpr uint32_t kDfuSignatureWord = 0x10444655;  // "UFD" and the suffix length 16
constexpr size_t kDfuTagLength = 8;
constexpr size_t kDfuInfoOffset = 16;
constexpr size_t kDfuInfoLength = 57;

// A whole DFU file in memory, as LoadDfuFile hands it out; the caller owns it.
using DfuFile = std::unique_ptr<uint8_t[]>;

// Reads the file at the device path whole and checks it: suffix version and signature, CRC and
// the body's tag (a body shorter than the tag is broken). Without quiet it prints the file's
// information and verdict. The file with bodyLength = its size - 16, or null (bodyLength 0) when
// it cannot be read or is refused; then fault, when given, says why in words for the install log.
DfuFile LoadDfuFile(const std::string& path, size_t& bodyLength, bool quiet, std::string* fault = nullptr);

// The same checks, printing and verdict on a whole DFU file already in memory (at least the
// suffix's 16 bytes): true with bodyLength = size - 16 when it is sound; false (bodyLength 0) with
// fault, when given, saying why.
bool CheckDfuImage(const uint8_t* data, size_t size, size_t& bodyLength, bool quiet, std::string* fault = nullptr);

// What is wrong with the whole file's bytes as a DFU file, in words for the install log (the
// first fault of: shorter than the suffix, DFU version, "UFD" signature, suffix length, CRC,
// tag); empty when it is sound.
std::string DfuFileFault(const uint8_t* data, size_t size);

// The file CRC over length bytes of data and the first 12 bytes of the suffix.
uint32_t DfuSuffixCrc(const uint8_t* data, size_t length, const uint8_t* suffix);

// Writes the body and a fresh suffix to the device path (a new file renamed over the path). 0, or 1
// when the file cannot be written.
int DfuWriteFile(const std::string& path, const uint8_t* body, size_t length, uint16_t deviceRelease,
                 uint16_t productId, uint16_t vendorId);

}  // namespace Boot
