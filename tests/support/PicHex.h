#pragma once
// What the PIC flasher's tests build their images and expectations from: Intel HEX records with
// good checksums, whole images, and a reference CRC-16/MODBUS of their own.

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<uint8_t>;

// CRC-16/MODBUS, bit by bit, from start.
uint16_t ModbusCrc(const Bytes& data, uint16_t start = 0xFFFF);

// ":LLAAAATT<data>CC" with its checksum, followed by the line end.
std::string HexRecord(uint8_t type, uint16_t address, const Bytes& data, const std::string& lineEnd = "\r\n");
// A data record (type 00).
std::string DataRecord(uint16_t address, const Bytes& data, const std::string& lineEnd = "\r\n");
// The type 04 record an image starts with and the end record it ends with.
std::string FirstRecord(const std::string& lineEnd = "\r\n");
std::string EndRecord(const std::string& lineEnd = "\r\n");
// First record, the data records given, end record.
std::string HexImage(const std::vector<std::string>& dataRecords);

// count bytes that differ from their neighbours, the same for the same seed.
Bytes Pattern(size_t count, uint8_t seed);

}  // namespace TestSupport
