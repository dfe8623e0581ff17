// The receiver's I2C transport: the master driver's send and receive requests, the wait for
// clear-to-send before each command and the settling time after it.

#include "radio/Si4743Tuner.h"

#include "CoreSystem/ScopedLock.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/I2c.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Only this bit of each polled status byte is tested; SendCommand does not write a command until
// it is set.
constexpr uint8_t kClearToSend = 0x80;
// Timed with GetMonotonicSeconds from before the first poll; once more than this has passed
// without the bit, SendCommand returns -1 and nothing is written.
constexpr double kClearToSendLimitSeconds = 1.0;

}  // namespace

// Builds one send request: a transfer header (slave address, 7-bit addressing, byte count, and a
// final field of 1) followed by the payload. The buffer is always sized for the largest write and
// handed whole to Devctl. Null, empty or over-long data returns EINVAL without touching the bus;
// otherwise Devctl's result is returned.
int Si4743Tuner::I2CWrite(const uint8_t* data, size_t length)
{
    if (!data || length < 1 || length > kMaxWriteLength) {
        return EINVAL;
    }
    // Zero-filled, so the bytes past length are zero rather than stack leftovers.
    uint8_t buffer[sizeof(Platform::I2cTransferHeader) + kMaxWriteLength] = {};
    const Platform::I2cTransferHeader header{slaveAddress_, Platform::kI2cAddress7Bit, static_cast<uint32_t>(length),
                                             1};
    std::memcpy(buffer, &header, sizeof header);
    std::memcpy(buffer + sizeof header, data, length);
    int result = Platform::Devctl(descriptor_.get(), Platform::kI2cSendCommand, buffer, sizeof buffer, nullptr);
    if (result != 0) {
        // The first payload byte is logged as the register, so the log shows which command failed.
        std::printf("I2C write failed: addr = %x reg = %x\n", static_cast<unsigned>(slaveAddress_),
                    static_cast<unsigned>(data[0]));
        std::fflush(stdout);
    }
    return result;
}

// Sends only the header; Devctl places the received bytes right after it in the same buffer. The
// destination is written only on success, so a failed read leaves the caller's bytes untouched.
int Si4743Tuner::I2CRead(uint8_t* destination, size_t count)
{
    if (!destination || count < 1 || count > kMaxReadLength) {
        return EINVAL;
    }
    uint8_t buffer[sizeof(Platform::I2cTransferHeader) + kMaxReadLength] = {};
    const Platform::I2cTransferHeader header{slaveAddress_, Platform::kI2cAddress7Bit, static_cast<uint32_t>(count), 1};
    std::memcpy(buffer, &header, sizeof header);
    int result = Platform::Devctl(descriptor_.get(), Platform::kI2cReceiveCommand, buffer, sizeof buffer, nullptr);
    if (result != 0) {
        std::printf("I2C read failed: addr = %x \n", static_cast<unsigned>(slaveAddress_));
        std::fflush(stdout);
        return result;
    }
    std::memcpy(destination, buffer + sizeof header, count);
    return 0;
}

// Holds i2cMutex_ across the whole exchange of status poll, write, response read and settling
// wait, so no other caller can interleave. A zero commandLength skips both the write and the
// settling wait; a zero responseLength skips the read.
int Si4743Tuner::SendCommand(const uint8_t* command, size_t commandLength, uint8_t* response, size_t responseLength)
{
    if (commandLength > kMaxWriteLength || responseLength > kMaxReadLength || (commandLength > 0 && !command) ||
        (responseLength > 0 && !response)) {
        return EINVAL;
    }
    CoreSystem::ScopedLock lock(&i2cMutex_);
    const double start = CoreSystem::Utilities::GetMonotonicSeconds();
    // A failed status read keeps the status of the attempt before (none set before the first).
    uint8_t status = 0;
    // If the very first status read fails, status stays 0 and the loop polls again after Delay(1).
    // It ends when the clear-to-send bit appears or the time limit runs out.
    for (;;) {
        uint8_t read = 0;
        if (I2CRead(&read, 1) == 0) {
            status = read;
        }
        if (status & kClearToSend) {
            break;
        }
        // The limit is checked only after a poll, so at least one status read always happens.
        if (CoreSystem::Utilities::GetMonotonicSeconds() - start > kClearToSendLimitSeconds) {
            return -1;
        }
        Platform::Delay(1);
    }
    if (commandLength > 0) {
        int result = I2CWrite(command, commandLength);
        if (result != 0) {
            return result;
        }
    }
    if (responseLength > 0) {
        int result = I2CRead(response, responseLength);
        if (result != 0) {
            return result;
        }
    }
    // The wait is keyed on the first command byte and happens while the lock is still held, so the
    // next command cannot start inside it.
    if (commandLength > 0) {
        CommandDelay(command[0]);
    }
    return 0;
}

int Si4743Tuner::SendCommand(uint8_t opcode, uint8_t* response, size_t responseLength)
{
    return SendCommand(&opcode, 1, response, responseLength);
}

int Si4743Tuner::SendCommand(uint8_t opcode, uint8_t argument, uint8_t* response, size_t responseLength)
{
    const uint8_t command[2] = {opcode, argument};
    return SendCommand(command, sizeof command, response, responseLength);
}

// Chooses the wait by opcode, with 1 as the default. For example, FM_TUNE_FREQ (0x20) waits 60 and
// any opcode not listed waits 1.
void Si4743Tuner::CommandDelay(uint8_t opcode)
{
    unsigned milliseconds = 1;
    switch (opcode) {
    case 0x01:  // POWER_UP
        milliseconds = 110;
        break;
    case 0x12:  // SET_PROPERTY
        milliseconds = 10;
        break;
    case 0x20:  // FM_TUNE_FREQ
    case 0x21:  // FM_SEEK_START
        milliseconds = 60;
        break;
    case 0x40:  // AM_TUNE_FREQ
    case 0x41:  // AM_SEEK_START
        milliseconds = 80;
        break;
    case 0x50:  // WB_TUNE_FREQ
        milliseconds = 250;
        break;
    default:
        break;
    }
    Platform::Delay(milliseconds);
}
