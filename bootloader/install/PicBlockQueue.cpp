// Gathering the application's data into 256-byte blocks, writing them, and the verification of
// everything written.

#include "bootloader/install/PicFlasher.h"

#include "bootloader/install/PicFlasherState.h"
#include "bootloader/install/PicSpiLink.h"
#include "bootloader/install/PicTrace.h"

#include <cstdio>
#include <cstring>

namespace Boot {

namespace {

// Appends to the block buffer, writing it out each time it fills.
void AppendToBlock(int descriptor, const uint8_t* data, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        picFlasher.blockBuffer[picFlasher.queueFill++] = data[i];
        if (picFlasher.queueFill == kPicBlockSize) {
            PicWriteBlock(descriptor, picFlasher.queueAddress, picFlasher.blockBuffer);
            picFlasher.queueFill = 0;
            picFlasher.queueAddress = static_cast<uint16_t>(picFlasher.queueAddress + kPicBlockSize);
        }
    }
}

}  // namespace

int PicWriteBlock(int descriptor, uint16_t address, const uint8_t* data)
{
    uint8_t frame[kPicWriteLength + kPicCrcLength] = {
        kPicWriteCode, kPicFrameMarker, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), 0x01,
        0x00};
    std::memcpy(frame + kPicWriteHeaderLength, data, kPicBlockSize);
    picFlasher.byteCount = static_cast<uint16_t>(picFlasher.byteCount + kPicBlockSize);
    picFlasher.appCrc = PicCrc16Update(data, kPicBlockSize, picFlasher.appCrc);
    if (PicSpiTraceOn()) {
        std::printf("App CRC: ");
        PicTraceCrc(data, kPicBlockSize, picFlasher.appCrc);
    }
    uint8_t reply[kPicPollLength] = {};
    if (PicSpiTransmit(descriptor, frame, reply, kPicTries, kPicWriteLength, kPicPollDelayMs) == 0) {
        if (PicSpiTraceOn()) {
            std::printf("Failed to write flash\n");
        }
        return -1;
    }
    if (PicSpiTraceOn()) {
        PicTraceReply("Receive Block: ", reply);
    }
    return 1;
}

void PicQueueBlock(int descriptor, uint16_t address, const uint8_t* data, uint16_t count)
{
    switch (picFlasher.queueState) {
    case PicFlasherState::kQueueIdle:
        break;
    case PicFlasherState::kQueueCollecting:
        if (address == picFlasher.nextAddress) {
            if (count > 0) {
                if (PicSpiTraceOn()) {
                    std::printf("Queue Block [%04X] bytes %d, queue size %d\n", address, count, picFlasher.queueFill);
                }
                AppendToBlock(descriptor, data, count);
            }
            picFlasher.nextAddress = static_cast<uint16_t>(address + count);
            return;
        }
        // Data that does not continue the block: the block goes out padded, and the data starts
        // the next one.
        if (PicSpiTraceOn()) {
            std::printf("Fill Block queue %04X bytes\n", picFlasher.queueFill);
        }
        std::memset(picFlasher.blockBuffer + picFlasher.queueFill, 0xFF, kPicBlockSize - picFlasher.queueFill);
        PicWriteBlock(descriptor, picFlasher.queueAddress, picFlasher.blockBuffer);
        picFlasher.queueState = PicFlasherState::kQueueIdle;
        break;
    case PicFlasherState::kQueueFlushPending:
    default:
        picFlasher.queueState = PicFlasherState::kQueueIdle;
        return;
    }

    // A new block at the address. The bytes go in through the same path as appended ones, so
    // that no count, however large, runs past the buffer.
    picFlasher.queueFill = 0;
    picFlasher.queueAddress = address;
    picFlasher.nextAddress = static_cast<uint16_t>(address + count);
    if (PicSpiTraceOn()) {
        std::printf("Start Queue Block [%04X] bytes %d, Next Block [%04X]\n", address, count, picFlasher.nextAddress);
    }
    AppendToBlock(descriptor, data, count);
    picFlasher.queueState = PicFlasherState::kQueueCollecting;
}

int PicVerifyAppCrc(int descriptor)
{
    std::printf("Verify APP CRC %04X Size %04X\n", picFlasher.appCrc, picFlasher.byteCount);
    // Bytes 2 to 5 are not used by this system; they go out as zeros.
    uint8_t frame[kPicVerifyLength + kPicCrcLength] = {kPicVerifyCode, kPicFrameMarker, 0, 0, 0, 0};
    PicPutWord(frame + 6, picFlasher.appCrc);
    PicPutWord(frame + 8, picFlasher.byteCount);
    uint8_t reply[kPicPollLength] = {};
    if (PicSpiTransmit(descriptor, frame, reply, kPicTries, kPicVerifyLength, kPicPollDelayMs) == 0) {
        picFlasher.failure = "the PIC did not answer the verification";
        return -1;
    }
    if (PicSpiTraceOn()) {
        PicTraceReply("CRC check Receive Block: ", reply);
    }
    std::fflush(stdout);
    if (reply[1] != kPicVerifyAccepted || reply[2] != kPicVerifyAccepted) {
        char reason[128];
        std::snprintf(reason, sizeof reason,
                      "the PIC did not accept the image (CRC-16 %04X of %u bytes written; it answered %02X %02X, "
                      "not 3E 3E)",
                      picFlasher.appCrc, static_cast<unsigned>(picFlasher.byteCount), reply[1], reply[2]);
        picFlasher.failure = reason;
        return -1;
    }
    return 1;
}

}  // namespace Boot
