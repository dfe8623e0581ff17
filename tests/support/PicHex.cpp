/*
 * Builds Intel HEX text: HexRecord assembles count, address, type and data, appends the checksum
 * and writes each byte as two hex digits. The other record helpers fix the type and fields, and
 * HexImage places the data records between the first and end records.
 */
#include "tests/support/PicHex.h"

#include <cstdio>

namespace TestSupport {

uint16_t ModbusCrc(const Bytes& data, uint16_t start)
{
    uint32_t crc = start;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Uses the reflected polynomial 0xA001, one bit at a time, low bit first.
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    return static_cast<uint16_t>(crc);
}

std::string HexRecord(uint8_t type, uint16_t address, const Bytes& data, const std::string& lineEnd)
{
    Bytes fields{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address & 0xFF), type};
    fields.insert(fields.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t byte : fields) {
        sum += byte;
    }
    // The checksum is the two's complement of the byte sum, so all bytes of a record add to 0
    // modulo 256: the end record 00 0000 01 sums to 1, giving :00000001FF.
    fields.push_back(static_cast<uint8_t>(-sum & 0xFF));
    std::string text = ":";
    for (uint8_t byte : fields) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + lineEnd;
}

std::string DataRecord(uint16_t address, const Bytes& data, const std::string& lineEnd)
{
    return HexRecord(0x00, address, data, lineEnd);
}

std::string FirstRecord(const std::string& lineEnd) { return HexRecord(0x04, 0x0000, {0x00, 0x00}, lineEnd); }

std::string EndRecord(const std::string& lineEnd) { return HexRecord(0x01, 0x0000, {}, lineEnd); }

std::string HexImage(const std::vector<std::string>& dataRecords)
{
    // The first and end records always end with CR LF, whatever line ends the given data records
    // use.
    std::string text = FirstRecord();
    for (const std::string& record : dataRecords) {
        text += record;
    }
    return text + EndRecord();
}

Bytes Pattern(size_t count, uint8_t seed)
{
    Bytes bytes(count);
    // The seed is spread by one multiplication; then a linear congruential step per byte yields
    // bits 16 to 23 of the state.
    uint32_t value = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(value >> 16);
    }
    return bytes;
}

}  // namespace TestSupport
