#include "bootloader/install/PicImageCheck.h"

#include "bootloader/install/PicFlasher.h"

#include <cstdio>
#include <vector>

namespace Boot {

namespace {

// Colon, length, address, type and checksum: a record without data.
constexpr size_t kRecordOverhead = 11;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

uint8_t HexByteAt(const char* text) { return static_cast<uint8_t>(PicHexDigit(text[0]) << 4 | PicHexDigit(text[1])); }

std::string Hex4(uint32_t value)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "0x%04X", static_cast<unsigned>(value));
    return digits;
}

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
//
// Nor may data past the application be dropped (a record starting above its last address, under
// the upper address 0): the PIC would confirm an image that lacks it. An image that only pads
// past it with the erased value 0xFF is programmed as it stands.
//
// And at least one record must land in the application: an image linked for another place (at
// 0x0000, or at 0xB000 and above) would have the PIC erased, nothing written, and the empty
// application confirmed.
std::string PicImageFault(const char* text, size_t length)
{
    if (!text || length == 0) {
        return "the image is empty";
    }
    size_t position = 0;
    size_t number = 0;
    uint16_t upperAddress = 0;
    bool applicationData = false;
    std::vector<bool> written(size_t(1) << 16, false);
    while (position < length) {
        ++number;
        const std::string name = "record " + std::to_string(number);
        const char* record = text + position;
        const size_t left = length - position;
        if (record[0] != ':') {
            return name + " does not start with a colon";
        }
        if (left < kRecordOverhead) {
            return name + " is cut short by the end of the image";
        }
        for (size_t i = 1; i < 9; ++i) {
            if (!IsHexDigit(record[i])) {
                return name + " holds a character that is no hex digit";
            }
        }
        const size_t dataLength = HexByteAt(record + 1);
        const uint8_t type = HexByteAt(record + 7);
        const size_t recordLength = kRecordOverhead + 2 * dataLength;
        if (left < recordLength) {
            return name + " is cut short by the end of the image (its length byte says " +
                   std::to_string(dataLength) + " data bytes)";
        }
        uint8_t sum = 0;
        for (size_t i = 1; i < recordLength; i += 2) {
            if (!IsHexDigit(record[i]) || !IsHexDigit(record[i + 1])) {
                return name + " holds a character that is no hex digit";
            }
            sum = static_cast<uint8_t>(sum + HexByteAt(record + i));
        }
        if (sum != 0) {
            return name + " has a bad checksum";
        }
        if (number == 1 && type != kPicExtendedAddressRecord) {
            return "the first record is not an extended linear address record (type 04)";
        }
        // Every record but the first and the end record goes to the PIC as data when its address
        // is in the application (the programming loop below makes the same choice).
        const uint16_t address = static_cast<uint16_t>(HexByteAt(record + 3) << 8 | HexByteAt(record + 5));
        if (number > 1 && type != kPicEndRecord && PicIsApplicationAddress(address)) {
            if (upperAddress != 0) {
                return name + " puts data under the upper address " + Hex4(upperAddress) +
                       " into the application area: the image is linked for another place";
            }
            static_assert(kPicLastRecordAddress + 0xFF <= 0xFFFF, "an application record never wraps");
            for (size_t at = address; at < address + dataLength; ++at) {
                if (written[at]) {
                    return name + " writes the address " + Hex4(static_cast<uint16_t>(at)) +
                           " that an earlier record wrote";
                }
                written[at] = true;
            }
            applicationData = applicationData || dataLength > 0;
        } else if (number > 1 && type != kPicEndRecord && upperAddress == 0 && address > kPicLastRecordAddress) {
            // Past the application the record is dropped: the image would be confirmed with that
            // data missing. Only the erased value may be dropped, as the flash holds it anyway.
            for (size_t i = 0; i < dataLength; ++i) {
                if (HexByteAt(record + 9 + 2 * i) != 0xFF) {
                    return name + " holds data at " + Hex4(static_cast<uint32_t>(address + i)) +
                           ", an address the PIC cannot keep (records are written from " + Hex4(kPicFirstAddress) +
                           " to " + Hex4(kPicLastRecordAddress) + "): the PIC would lack it";
                }
            }
        }
        // A type 04 record's data (itself data under the address before it) is the upper address
        // of the records after it.
        if (type == kPicExtendedAddressRecord) {
            upperAddress = static_cast<uint16_t>((dataLength > 0 ? HexByteAt(record + 9) << 8 : 0) |
                                                 (dataLength > 1 ? HexByteAt(record + 11) : 0));
        }
        position += recordLength;
        if (position < length && text[position] == '\r') {
            ++position;
            if (position >= length || text[position] != '\n') {
                return name + " ends in a carriage return without a line feed";
            }
        } else if (position < length && text[position] != '\n') {
            return name + " runs on past its length byte (" + std::to_string(dataLength) + " data bytes)";
        }
        if (position < length) {
            ++position;  // the line feed
        }
        if (type == kPicEndRecord) {
            for (; position < length; ++position) {
                const char c = text[position];
                if (c != '\r' && c != '\n' && c != ' ' && c != '\t') {
                    return "something other than blank lines follows the end record";
                }
            }
            if (!applicationData) {
                return "no data record lies in the application area " + Hex4(kPicFirstAddress) + "-" +
                       Hex4(kPicLastRecordAddress) + ": nothing would be written";
            }
            return std::string();
        }
    }
    return "the image has no end record (type 01)";
}

bool PicIsSoundImage(const char* text, size_t length) { return PicImageFault(text, length).empty(); }

}  // namespace Boot
