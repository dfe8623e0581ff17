#include "bootloader/install/PicFlasher.h"

#include "CoreSystem/FileHandles.h"
#include "platform/Clock.h"
#include "platform/PhysicalMemory.h"
#include "platform/Spi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Boot {

namespace {

constexpr uint32_t kSpiTrace = 1u << 0;
constexpr uint32_t kFlashTrace = 1u << 1;
constexpr size_t kRegisterLength = 4;
constexpr uint8_t kEndRecord = 0x01;
constexpr uint8_t kExtendedLinearAddressRecord = 0x04;
// Colon, length, address, type and checksum: a record without data.
constexpr size_t kRecordOverhead = 11;
constexpr const char* kCorruptedImage = "\nHex file is corrupted.. Please verify...\n";

enum QueueState : uint8_t { kQueueIdle = 0, kQueueCollecting = 1, kQueueFlushPending = 2 };

// ---- Module state ----------------------------------------------------------------------------
uint16_t byteCount = 0;
uint8_t queueState = kQueueIdle;
uint16_t queueFill = 0;
uint16_t queueAddress = 0;
uint16_t nextAddress = 0;
uint8_t blockBuffer[kPicBlockSize];
const char* hexText = nullptr;
size_t hexLength = 0;
size_t parsePosition = 0;
uint32_t spiDevice = kPicSpiDevice;
uintptr_t chipSelectRegister = 0;  // 0 until PicSpiOpen has mapped it
uint16_t traceCounter = 0;
uint16_t appCrc = 0xFFFF;
uint32_t verbosity = kSpiTrace;

bool SpiTrace() { return (verbosity & kSpiTrace) != 0; }
bool FlashTrace() { return (verbosity & kFlashTrace) != 0; }

// Each byte, then the CRC computed over them, as the link's trace shows a frame.
void TraceCrc(const uint8_t* bytes, int length, uint16_t crc)
{
    for (traceCounter = 0; traceCounter < length; ++traceCounter) {
        std::printf(" %02X ", bytes[traceCounter]);
    }
    std::printf(" calculated chksum %04X\n ", crc);
    std::printf("\n");
}

// Five trace lines of a reply, one byte each.
void TraceReply(const char* title, const uint8_t* reply)
{
    for (traceCounter = 0; traceCounter < kPicPollLength; ++traceCounter) {
        std::printf("%s%02X \n", title, reply[traceCounter]);
    }
}

// The register at 0xE6050008 carries other outputs too (the device's power hold among them):
// every change reads the register and writes it back with only the given bits changed.
void SetBits(uintptr_t reg, uint32_t bits) { Platform::Out32(reg, Platform::In32(reg) | bits); }
void ClearBits(uintptr_t reg, uint32_t bits) { Platform::Out32(reg, Platform::In32(reg) & ~bits); }

void SelectChip(bool selected)
{
    if (chipSelectRegister == 0) {
        return;
    }
    if (selected) {
        ClearBits(chipSelectRegister, kPicChipSelectBit);
    } else {
        SetBits(chipSelectRegister, kPicChipSelectBit);
    }
}

// One exchange with the chip selected around it.
void Exchange(int descriptor, const uint8_t* send, uint8_t* receive, int length)
{
    SelectChip(true);
    Platform::SpiExchange(descriptor, spiDevice, send, receive, length);
    SelectChip(false);
}

void PutCrc(uint8_t* at, uint16_t crc)
{
    at[0] = static_cast<uint8_t>(crc >> 8);
    at[1] = static_cast<uint8_t>(crc & 0xFF);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

uint8_t HexByteAt(const char* text) { return static_cast<uint8_t>(PicHexDigit(text[0]) << 4 | PicHexDigit(text[1])); }

// Whether a record at the address is written to the PIC. Only the start address counts: a record
// that starts at the last address runs on beyond it.
bool IsApplicationAddress(uint16_t address)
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
bool IsSoundImage(const char* text, size_t length)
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
        if (sum != 0 || (first && type != kExtendedLinearAddressRecord)) {
            return false;
        }
        // Every record but the first and the end record goes to the PIC as data when its address
        // is in the application (the programming loop below makes the same choice).
        const uint16_t address = static_cast<uint16_t>(HexByteAt(record + 3) << 8 | HexByteAt(record + 5));
        if (!first && type != kEndRecord && IsApplicationAddress(address)) {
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
        if (type == kExtendedLinearAddressRecord) {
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
        if (type == kEndRecord) {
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
    if (parsePosition < hexLength && hexText[parsePosition] == '\r') {
        ++parsePosition;
    }
    if (parsePosition < hexLength && hexText[parsePosition] == '\n') {
        ++parsePosition;
    }
}

void StartRun(const char* text, size_t length)
{
    hexText = text;
    hexLength = text ? length : 0;
    parsePosition = 0;
    appCrc = 0xFFFF;
    byteCount = 0;
    queueState = kQueueIdle;
    queueFill = 0;
    queueAddress = 0;
    nextAddress = 0;
}

int RefuseImage()
{
    std::printf("%s", kCorruptedImage);
    std::fflush(stdout);
    Platform::SleepSeconds(1);
    return -1;
}

// Appends to the block buffer, writing it out each time it fills.
void AppendToBlock(int descriptor, const uint8_t* data, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        blockBuffer[queueFill++] = data[i];
        if (queueFill == kPicBlockSize) {
            PicWriteBlock(descriptor, queueAddress, blockBuffer);
            queueFill = 0;
            queueAddress = static_cast<uint16_t>(queueAddress + kPicBlockSize);
        }
    }
}

int Request(int descriptor, uint8_t code, uint16_t* value, unsigned pollDelayMs)
{
    return PicSpiRequest(descriptor, code, value, 0, pollDelayMs);
}

}  // namespace

int PicSpiOpen()
{
    if (Platform::ThreadCtl(Platform::kThreadCtlIoPrivilege, nullptr) == -1) {
        std::perror("ThreadCtl");
        return -1;
    }
    int descriptor = Platform::SpiOpen(kPicSpiPath);
    if (descriptor < 0) {
        std::printf("SPI PIC open failed, spi_fd = %d errno = %d\n", descriptor, errno);
        std::fflush(stdout);
        return -1;
    }
    if (SpiTrace()) {
        std::printf("SPI SPI open spi_fd = %d \n", descriptor);
    }
    // Closed again when the PIC cannot be reached; handed to the caller when it can.
    CoreSystem::DeviceHandle spi(descriptor);
    const Platform::SpiConfig config{kPicSpiMode, kPicSpiClockRate};
    if (Platform::SpiSetConfig(descriptor, spiDevice, config) != 0) {
        spi.reset();
        std::printf("spi_setcfg failed.\n");
        std::fflush(stdout);
        return -1;
    }

    // Every register is mapped before the first is touched: a failed mapping leaves the pins as
    // they were.
    const uint64_t addresses[] = {kPicPinSelect, kPicPinWriteProtect, kPicGpioInOut, kPicGpioOutput};
    uintptr_t registers[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        registers[i] = Platform::MmapDeviceIo(kRegisterLength, addresses[i]);
        if (registers[i] == Platform::kMapDeviceFailed) {
            for (size_t j = 0; j < i; ++j) {
                Platform::MunmapDeviceIo(registers[j], kRegisterLength);
            }
            spi.reset();
            std::printf("PIC GPIO map failed\n");
            std::fflush(stdout);
            return -1;
        }
    }
    const uintptr_t select = registers[0];
    const uintptr_t writeProtect = registers[1];
    const uintptr_t inOut = registers[2];
    const uintptr_t output = registers[3];

    // Reset and chip select become GPIO pins; the select register takes its write only after
    // the write-protect register has taken the inverted value.
    const uint32_t function = Platform::In32(select) & ~(kPicResetBit | kPicChipSelectBit);
    Platform::Out32(writeProtect, ~function);
    Platform::Out32(select, function);

    SetBits(inOut, kPicChipSelectBit);
    SetBits(output, kPicChipSelectBit);  // chip select idle
    SetBits(inOut, kPicResetBit);
    ClearBits(output, kPicResetBit);  // PIC held in reset
    Platform::Delay(kPicResetPulseMs);
    SetBits(output, kPicResetBit);

    Platform::MunmapDeviceIo(select, kRegisterLength);
    Platform::MunmapDeviceIo(writeProtect, kRegisterLength);
    Platform::MunmapDeviceIo(inOut, kRegisterLength);
    if (chipSelectRegister != 0) {
        Platform::MunmapDeviceIo(chipSelectRegister, kRegisterLength);
    }
    chipSelectRegister = output;
    std::fflush(stdout);
    return spi.release();
}

int PicUpdateFirmware(int descriptor, const char* text, size_t length)
{
    return PicProgramHex(descriptor, text, length);
}

int PicProgramHex(int descriptor, const char* text, size_t length)
{
    StartRun(text, length);
    if (!text || !IsSoundImage(text, length)) {
        return RefuseImage();
    }

    // The first record (type 04, checked above) is passed over: its upper address is not used,
    // the PIC's addresses are 16-bit.
    for (char c = PicNextChar(); c != '\n' && c != 0; c = PicNextChar()) {
    }

    uint16_t erased = 0;
    if (Request(descriptor, kPicEraseCode, &erased, kPicEraseDelayMs) < 1) {
        std::printf("FLASH erase error\n");
        std::fflush(stdout);
        Platform::SleepSeconds(1);
        return -1;
    }
    if (FlashTrace()) {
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
    while (parsePosition < hexLength) {
        PicNextChar();  // the colon
        const uint8_t count = NextHexByte();
        char digits[4];
        uint16_t address = 0;
        for (char& digit : digits) {
            digit = PicNextChar();
            address = static_cast<uint16_t>(address << 4 | PicHexDigit(digit));
        }
        const uint8_t type = NextHexByte();
        if (FlashTrace()) {
            std::printf("Address %c%c%c%c[%04X] Bytes [%02X] \n", digits[0], digits[1], digits[2], digits[3], address,
                        count);
        }
        // Every type but the end record is read as data.
        if (type == kEndRecord) {
            if (FlashTrace()) {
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
            if (FlashTrace()) {
                std::printf("%c%c-[%02X] ", high, low, data[i]);
            }
        }
        char high = 0;
        char low = 0;
        const uint8_t checksum = NextHexByte(high, low);
        if (FlashTrace()) {
            std::printf(" Chk %c%c-[[%02X]\n", high, low, checksum);
        }
        SkipLineEnd();
        if (IsApplicationAddress(address)) {
            records.push_back({address, std::vector<uint8_t>(data, data + count)});
        }
    }
    // Not reached for a checked image: it always holds an end record.
    std::fflush(stdout);
    return -1;
}

int PicSpiRequest(int descriptor, uint8_t code, uint16_t* value, int, unsigned pollDelayMs)
{
    uint8_t frame[3 + kPicCrcLength] = {code, kPicFrameMarker, kPicRequestData};
    uint8_t reply[256] = {};
    Platform::Delay(kPicRequestDelayMs);
    if (PicSpiTransmit(descriptor, frame, reply, kPicTries, 3, pollDelayMs) == 0) {
        if (value) {
            *value = 0;
        }
        if (SpiTrace()) {
            std::printf("Error Req Command\n");
        }
        return -1;
    }
    if (value) {
        *value = static_cast<uint16_t>(reply[1] << 8 | reply[2]);
    }
    if (SpiTrace()) {
        std::printf("Receive data %d: \n", 3);
        for (traceCounter = 0; traceCounter < 3; ++traceCounter) {
            std::printf("%02X ", reply[traceCounter]);
        }
        std::printf("\n");
    }
    return 1;
}

int PicSpiTransmit(int descriptor, uint8_t* frame, uint8_t* reply, int tries, int length, unsigned pollDelayMs)
{
    // The poll frame is built in the frame buffer: it needs the request's first three bytes.
    if (!frame || !reply || length < 3) {
        return 0;
    }
    const uint16_t crc = PicCrc16Update(frame, static_cast<size_t>(length), 0xFFFF);
    PutCrc(frame + length, crc);
    if (SpiTrace()) {
        std::printf("Transmit: ");
        TraceCrc(frame, length, crc);
    }
    Exchange(descriptor, frame, nullptr, length + kPicCrcLength);
    const uint8_t code = frame[0];

    // The request was the first try; each further one is a poll. A count of zero or less (or
    // one) leaves it at the request.
    for (int poll = 1; poll < tries; ++poll) {
        frame[0] = kPicPollCode;
        const uint16_t pollCrc = PicCrc16Update(frame, 3, 0xFFFF);
        PutCrc(frame + 3, pollCrc);
        if (SpiTrace()) {
            TraceCrc(frame, 3, pollCrc);
        }
        std::fflush(stdout);
        Platform::Delay(pollDelayMs);
        Exchange(descriptor, frame, reply, kPicPollLength);
        if (reply[0] == code) {
            const uint16_t replyCrc = PicCrc16Update(reply, 3, 0xFFFF);
            if (SpiTrace()) {
                TraceCrc(reply, 3, replyCrc);
            }
            const uint16_t received = static_cast<uint16_t>(reply[3] << 8 | reply[4]);
            if (replyCrc == received) {
                return 1;
            }
            if (SpiTrace()) {
                std::printf("Invalid Calculated checksum = %X - ", replyCrc);
                std::printf("Received checksum = %X\n", received);
            }
        } else if (SpiTrace()) {
            std::printf("Invalid request command = %X - ", code);
            std::printf("Received command = %X %X %X %X %X\n", reply[0], reply[1], reply[2], reply[3], reply[4]);
        }
    }
    std::fflush(stdout);
    return 0;
}

int PicWriteBlock(int descriptor, uint16_t address, const uint8_t* data)
{
    uint8_t frame[kPicWriteLength + kPicCrcLength] = {
        kPicWriteCode, kPicFrameMarker, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), 0x01,
        0x00};
    std::memcpy(frame + kPicWriteHeaderLength, data, kPicBlockSize);
    byteCount = static_cast<uint16_t>(byteCount + kPicBlockSize);
    appCrc = PicCrc16Update(data, kPicBlockSize, appCrc);
    if (SpiTrace()) {
        std::printf("App CRC: ");
        TraceCrc(data, kPicBlockSize, appCrc);
    }
    uint8_t reply[kPicPollLength] = {};
    if (PicSpiTransmit(descriptor, frame, reply, kPicTries, kPicWriteLength, kPicPollDelayMs) == 0) {
        if (SpiTrace()) {
            std::printf("Failed to write flash\n");
        }
        return -1;
    }
    if (SpiTrace()) {
        TraceReply("Receive Block: ", reply);
    }
    return 1;
}

void PicQueueBlock(int descriptor, uint16_t address, const uint8_t* data, uint16_t count)
{
    switch (queueState) {
    case kQueueIdle:
        break;
    case kQueueCollecting:
        if (address == nextAddress) {
            if (count > 0) {
                if (SpiTrace()) {
                    std::printf("Queue Block [%04X] bytes %d, queue size %d\n", address, count, queueFill);
                }
                AppendToBlock(descriptor, data, count);
            }
            nextAddress = static_cast<uint16_t>(address + count);
            return;
        }
        // Data that does not continue the block: the block goes out padded, and the data starts
        // the next one.
        if (SpiTrace()) {
            std::printf("Fill Block queue %04X bytes\n", queueFill);
        }
        std::memset(blockBuffer + queueFill, 0xFF, kPicBlockSize - queueFill);
        PicWriteBlock(descriptor, queueAddress, blockBuffer);
        queueState = kQueueIdle;
        break;
    case kQueueFlushPending:
    default:
        queueState = kQueueIdle;
        return;
    }

    // A new block at the address. The bytes go in through the same path as appended ones, so
    // that no count, however large, runs past the buffer.
    queueFill = 0;
    queueAddress = address;
    nextAddress = static_cast<uint16_t>(address + count);
    if (SpiTrace()) {
        std::printf("Start Queue Block [%04X] bytes %d, Next Block [%04X]\n", address, count, nextAddress);
    }
    AppendToBlock(descriptor, data, count);
    queueState = kQueueCollecting;
}

int PicVerifyAppCrc(int descriptor)
{
    std::printf("Verify APP CRC %04X Size %04X\n", appCrc, byteCount);
    // Bytes 2 to 5 are not used by this system; they go out as zeros.
    uint8_t frame[kPicVerifyLength + kPicCrcLength] = {kPicVerifyCode, kPicFrameMarker, 0, 0, 0, 0};
    PutCrc(frame + 6, appCrc);
    PutCrc(frame + 8, byteCount);
    uint8_t reply[kPicPollLength] = {};
    if (PicSpiTransmit(descriptor, frame, reply, kPicTries, kPicVerifyLength, kPicPollDelayMs) == 0) {
        return -1;
    }
    if (SpiTrace()) {
        TraceReply("CRC check Receive Block: ", reply);
    }
    std::fflush(stdout);
    return reply[1] == kPicVerifyAccepted && reply[2] == kPicVerifyAccepted ? 1 : -1;
}

uint16_t PicCrc16Update(const uint8_t* data, size_t length, uint16_t crc)
{
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

int PicQueryCode4(int descriptor, uint16_t* value)
{
    return Request(descriptor, kPicQuery4Code, value, kPicQuery4DelayMs);
}

int PicQueryCode2(int descriptor, uint16_t* value)
{
    return Request(descriptor, kPicQuery2Code, value, kPicPollDelayMs);
}

int PicQueryCode18(int descriptor, uint16_t* value)
{
    return Request(descriptor, kPicQuery18Code, value, kPicPollDelayMs);
}

int PicQueryCode8(int descriptor, uint16_t* value)
{
    return Request(descriptor, kPicQuery8Code, value, kPicPollDelayMs);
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
    if (!hexText || parsePosition >= hexLength) {
        return 0;
    }
    return hexText[parsePosition++];
}

}  // namespace Boot
