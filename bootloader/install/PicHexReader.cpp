// Reading a HEX image and programming it: the records in the text's order, the application's
// data handed to the block queue in address order, then the verification.

#include "bootloader/install/PicFlasher.h"

#include "bootloader/install/PicFlasherState.h"
#include "bootloader/install/PicImageCheck.h"
#include "bootloader/install/PicTrace.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Boot {

namespace {

constexpr const char* kCorruptedImage = "\nHex file is corrupted.. Please verify...\n";

uint8_t NextHexByte(char& high, char& low)
{
    high = PicNextChar();
    low = PicNextChar();
    return static_cast<uint8_t>(PicHexDigit(high) << 4 | PicHexDigit(low));
}

uint8_t NextHexByte()
{
    char high = 0;
    char low = 0;
    return NextHexByte(high, low);
}

// A record's line end: LF or CR LF.
void SkipLineEnd()
{
    if (picFlasher.parsePosition < picFlasher.hexLength && picFlasher.hexText[picFlasher.parsePosition] == '\r') {
        ++picFlasher.parsePosition;
    }
    if (picFlasher.parsePosition < picFlasher.hexLength && picFlasher.hexText[picFlasher.parsePosition] == '\n') {
        ++picFlasher.parsePosition;
    }
}

int RefuseImage()
{
    std::printf("%s", kCorruptedImage);
    std::fflush(stdout);
    Platform::SleepSeconds(1);
    return -1;
}

}  // namespace

std::string PicFailureReason() { return picFlasher.failure; }

int PicUpdateFirmware(int descriptor, const char* text, size_t length)
{
    return PicProgramHex(descriptor, text, length);
}

int PicProgramHex(int descriptor, const char* text, size_t length)
{
    picFlasher.StartRun(text, length);
    const std::string fault = PicImageFault(text, length);
    if (!fault.empty()) {
        picFlasher.failure = "image refused before the erase, the PIC keeps its firmware: " + fault;
        return RefuseImage();
    }

    // The first record (type 04, checked above) is passed over: its upper address is not used,
    // the PIC's addresses are 16-bit.
    for (char c = PicNextChar(); c != '\n' && c != 0; c = PicNextChar()) {
    }

    uint16_t erased = 0;
    if (PicSpiRequest(descriptor, kPicEraseCode, &erased, 0, kPicEraseDelayMs) < 1) {
        picFlasher.failure = "the PIC did not confirm the erase";
        std::printf("FLASH erase error\n");
        std::fflush(stdout);
        Platform::SleepSeconds(1);
        return -1;
    }
    if (PicFlashTraceOn()) {
        std::printf("FLASH erased\n");
    }

    // The application's records go to the queue in address order once the end record is read:
    // records in any order then program the blocks the same records in address order program.
    // (Each record out of order would close a padded block, and its next one would rewrite flash
    // rows already written, which the PIC cannot do without an erase.) The check above made sure
    // no two of them overlap.
    struct Record {
        uint16_t address;
        std::vector<uint8_t> data;
    };
    std::vector<Record> records;
    uint8_t data[kPicBlockSize];
    while (picFlasher.parsePosition < picFlasher.hexLength) {
        PicNextChar();  // the colon
        const uint8_t count = NextHexByte();
        char digits[4];
        uint16_t address = 0;
        for (char& digit : digits) {
            digit = PicNextChar();
            address = static_cast<uint16_t>(address << 4 | PicHexDigit(digit));
        }
        const uint8_t type = NextHexByte();
        if (PicFlashTraceOn()) {
            std::printf("Address %c%c%c%c[%04X] Bytes [%02X] \n", digits[0], digits[1], digits[2], digits[3], address,
                        count);
        }
        // Every type but the end record is read as data.
        if (type == kPicEndRecord) {
            if (PicFlashTraceOn()) {
                std::printf("END of HEX file\n");
            }
            std::stable_sort(records.begin(), records.end(),
                             [](const Record& a, const Record& b) { return a.address < b.address; });
            for (const Record& record : records) {
                PicQueueBlock(descriptor, record.address, record.data.data(),
                              static_cast<uint16_t>(record.data.size()));
            }
            PicQueueBlock(descriptor, 0, nullptr, 0);
            int result = PicVerifyAppCrc(descriptor);
            std::fflush(stdout);
            return result;
        }
        for (uint8_t i = 0; i < count; ++i) {
            char high = 0;
            char low = 0;
            data[i] = NextHexByte(high, low);
            if (PicFlashTraceOn()) {
                std::printf("%c%c-[%02X] ", high, low, data[i]);
            }
        }
        char high = 0;
        char low = 0;
        const uint8_t checksum = NextHexByte(high, low);
        if (PicFlashTraceOn()) {
            std::printf(" Chk %c%c-[[%02X]\n", high, low, checksum);
        }
        SkipLineEnd();
        if (PicIsApplicationAddress(address)) {
            records.push_back({address, std::vector<uint8_t>(data, data + count)});
        }
    }
    // Not reached for a checked image: it always holds an end record.
    picFlasher.failure = "the image has no end record (type 01)";
    std::fflush(stdout);
    return -1;
}

uint8_t PicHexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    return 0;
}

char PicNextChar()
{
    if (!picFlasher.hexText || picFlasher.parsePosition >= picFlasher.hexLength) {
        return 0;
    }
    return picFlasher.hexText[picFlasher.parsePosition++];
}

}  // namespace Boot
