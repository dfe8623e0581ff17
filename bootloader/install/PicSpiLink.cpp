// The PIC's SPI link: opening it with the reset pulse, the chip select around every exchange, the
// request and poll frames with their CRC-16, and the short requests and queries.

#include "bootloader/install/PicSpiLink.h"

#include "bootloader/install/PicFlasher.h"
#include "bootloader/install/PicFlasherState.h"
#include "bootloader/install/PicTrace.h"
#include "CoreSystem/FileHandles.h"
#include "platform/Clock.h"
#include "platform/PhysicalMemory.h"
#include "platform/Spi.h"

#include <cerrno>
#include <cstdio>

namespace Boot {

namespace {

constexpr size_t kRegisterLength = 4;

// The register at 0xE6050008 carries other outputs too (the device's power hold among them):
// every change reads the register and writes it back with only the given bits changed.
void SetBits(uintptr_t reg, uint32_t bits) { Platform::Out32(reg, Platform::In32(reg) | bits); }
void ClearBits(uintptr_t reg, uint32_t bits) { Platform::Out32(reg, Platform::In32(reg) & ~bits); }

void SelectChip(bool selected)
{
    if (picFlasher.chipSelectRegister == 0) {
        return;
    }
    if (selected) {
        ClearBits(picFlasher.chipSelectRegister, kPicChipSelectBit);
    } else {
        SetBits(picFlasher.chipSelectRegister, kPicChipSelectBit);
    }
}

// One exchange with the chip selected around it.
void Exchange(int descriptor, const uint8_t* send, uint8_t* receive, int length)
{
    SelectChip(true);
    Platform::SpiExchange(descriptor, picFlasher.spiDevice, send, receive, length);
    SelectChip(false);
}

int Request(int descriptor, uint8_t code, uint16_t* value, unsigned pollDelayMs)
{
    return PicSpiRequest(descriptor, code, value, 0, pollDelayMs);
}

}  // namespace

void PicPutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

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
    if (PicSpiTraceOn()) {
        std::printf("SPI SPI open spi_fd = %d \n", descriptor);
    }
    // Closed again when the PIC cannot be reached; handed to the caller when it can.
    CoreSystem::DeviceHandle spi(descriptor);
    const Platform::SpiConfig config{kPicSpiMode, kPicSpiClockRate};
    if (Platform::SpiSetConfig(descriptor, picFlasher.spiDevice, config) != 0) {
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
    if (picFlasher.chipSelectRegister != 0) {
        Platform::MunmapDeviceIo(picFlasher.chipSelectRegister, kRegisterLength);
    }
    picFlasher.chipSelectRegister = output;
    std::fflush(stdout);
    return spi.release();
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
        if (PicSpiTraceOn()) {
            std::printf("Error Req Command\n");
        }
        return -1;
    }
    if (value) {
        *value = static_cast<uint16_t>(reply[1] << 8 | reply[2]);
    }
    if (PicSpiTraceOn()) {
        std::printf("Receive data %d: \n", 3);
        for (picFlasher.traceCounter = 0; picFlasher.traceCounter < 3; ++picFlasher.traceCounter) {
            std::printf("%02X ", reply[picFlasher.traceCounter]);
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
    PicPutWord(frame + length, crc);
    if (PicSpiTraceOn()) {
        std::printf("Transmit: ");
        PicTraceCrc(frame, length, crc);
    }
    Exchange(descriptor, frame, nullptr, length + kPicCrcLength);
    const uint8_t code = frame[0];

    // The request was the first try; each further one is a poll. A count of zero or less (or
    // one) leaves it at the request.
    for (int poll = 1; poll < tries; ++poll) {
        frame[0] = kPicPollCode;
        const uint16_t pollCrc = PicCrc16Update(frame, 3, 0xFFFF);
        PicPutWord(frame + 3, pollCrc);
        if (PicSpiTraceOn()) {
            PicTraceCrc(frame, 3, pollCrc);
        }
        std::fflush(stdout);
        Platform::Delay(pollDelayMs);
        Exchange(descriptor, frame, reply, kPicPollLength);
        if (reply[0] == code) {
            const uint16_t replyCrc = PicCrc16Update(reply, 3, 0xFFFF);
            if (PicSpiTraceOn()) {
                PicTraceCrc(reply, 3, replyCrc);
            }
            const uint16_t received = static_cast<uint16_t>(reply[3] << 8 | reply[4]);
            if (replyCrc == received) {
                return 1;
            }
            if (PicSpiTraceOn()) {
                std::printf("Invalid Calculated checksum = %X - ", replyCrc);
                std::printf("Received checksum = %X\n", received);
            }
        } else if (PicSpiTraceOn()) {
            std::printf("Invalid request command = %X - ", code);
            std::printf("Received command = %X %X %X %X %X\n", reply[0], reply[1], reply[2], reply[3], reply[4]);
        }
    }
    std::fflush(stdout);
    return 0;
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

}  // namespace Boot
