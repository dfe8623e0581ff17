#include "bootloader/install/PicImageCheck.h"

#include "bootloader/install/PicFlasher.h"

#include <vector>

namespace Boot {

namespace {

// Colon, length, address, type and checksum: a record without data.
constexpr size_t kRecordOverhead = 11;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

uint8_t HexByteAt(const char* text) { return static_cast<uint8_t>(PicHexDigit(text[0]) << 4 | PicHexDigit(text[1])); }

}  // namespace

bool PicIsApplicationAddress(uint16_t address)
{
    return static_cast<uint16_t>(address - kPicFirstAddress) <= kPicLastRecordAddress - kPicFirstAddress;
}

// The image comes from a package: before anything reaches the PIC, every record must be whole
// and sound (colon, hex digits only, as long as its length byte says, a good checksum, a line
// end of LF or CR LF, or the text's end after the last record), the first record of type 04 and
// an end record present, with nothing but blank lines after it.
//
// And no PIC address may be written twice. The upper address of type 04 records is not used, so
// two records at one address, or a second type 04 record that folds later records onto
// addresses already written, would both reach the flash: it would hold neither record's data,
// and the PIC's verification (of the CRC and count of the blocks sent) would still accept it.
//
// Nor may data under a non-zero upper address land in the application: an image linked above
// 64 KiB would be folded onto the application and confirmed. Data of such an image outside the
// application (a full export's loader area, configuration words) folds below or above it and is
// dropped like any other record there.
bool PicIsSoundImage(const char* text, size_t length)
{
    size_t position = 0;
    bool first = true;
    uint16_t upperAddress = 0;
    std::vector<bool> written(size_t(1) << 16, false);
    while (position < length) {
        const char* record = text + position;
        const size_t left = length - position;
        if (record[0] != ':' || left < kRecordOverhead) {
            return false;
        }
        for (size_t i = 1; i < 9; ++i) {
            if (!IsHexDigit(record[i])) {
                return false;
            }
        }
        const size_t dataLength = HexByteAt(record + 1);
        const uint8_t type = HexByteAt(record + 7);
        const size_t recordLength = kRecordOverhead + 2 * dataLength;
        if (left < recordLength) {
            return false;
        }
        uint8_t sum = 0;
        for (size_t i = 1; i < recordLength; i += 2) {
            if (!IsHexDigit(record[i]) || !IsHexDigit(record[i + 1])) {
                return false;
            }
            sum = static_cast<uint8_t>(sum + HexByteAt(record + i));
        }
        if (sum != 0 || (first && type != kPicExtendedAddressRecord)) {
            return false;
        }
        // Every record but the first and the end record goes to the PIC as data when its address
        // is in the application (the programming loop below makes the same choice).
        const uint16_t address = static_cast<uint16_t>(HexByteAt(record + 3) << 8 | HexByteAt(record + 5));
        if (!first && type != kPicEndRecord && PicIsApplicationAddress(address)) {
            if (upperAddress != 0) {
                return false;
            }
            static_assert(kPicLastRecordAddress + 0xFF <= 0xFFFF, "an application record never wraps");
            for (size_t at = address; at < address + dataLength; ++at) {
                if (written[at]) {
                    return false;
                }
                written[at] = true;
            }
        }
        // A type 04 record's data (itself data under the address before it) is the upper address
        // of the records after it.
        if (type == kPicExtendedAddressRecord) {
            upperAddress = static_cast<uint16_t>((dataLength > 0 ? HexByteAt(record + 9) << 8 : 0) |
                                                 (dataLength > 1 ? HexByteAt(record + 11) : 0));
        }
        first = false;
        position += recordLength;
        if (position < length && text[position] == '\r') {
            ++position;
            if (position >= length || text[position] != '\n') {
                return false;
            }
        } else if (position < length && text[position] != '\n') {
            return false;
        }
        if (position < length) {
            ++position;  // the line feed
        }
        if (type == kPicEndRecord) {
            for (; position < length; ++position) {
                const char c = text[position];
                if (c != '\r' && c != '\n' && c != ' ' && c != '\t') {
                    return false;
                }
            }
            return true;
        }
    }
    return false;  // no end record
}

}  // namespace Boot
