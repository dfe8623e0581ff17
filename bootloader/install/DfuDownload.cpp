/*
 * Drives the module's loader by building each request in the request buffer of one module-wide
 * DfuState, sending it as one BCSP packet and checking the reply's header before any caller sees
 * it. DfuRequest is the single path to the link. The getters copy what it returns into the state
 * and out to the caller, while the plain senders only want an accepted reply with no data.
 * DfuEnterMode and DfuDownload chain these calls into the two sequences and turn each failure into
 * its own result code. Every request overwrites the stored last reply, so a reply's data is read
 * before the next call.
 */
#include "bootloader/install/DfuDownload.h"

#include "bootloader/install/BcspLink.h"

#include "platform/Clock.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Boot {

namespace {

// Bit 7 of bmRequestType is set for device-to-host. kDfuToDevice (0x21) therefore carries data,
// while 0xA1 and 0xC1 have their data area zeroed.
constexpr uint8_t kDeviceToHostBit = 0x80;

// ---- Module state ----------------------------------------------------------------------------
// What the module keeps between requests: the last reply, the functional descriptor and the
// status record as last received, and the request being sent (setup and data).
struct DfuState {
    // Replaced by every DfuRequest that gets a well-formed reply, even one whose status is not 0.
    DfuReply lastReply;
    // Copies of the last descriptor and status read; callers get their own copy through the
    // reference they pass.
    DfuFunctionalDescriptor functional;
    DfuStatusRecord lastStatus;
    // Setup and data side by side. DfuRequest caps wLength at kDfuMaxBlockLength first, so its
    // memcpy and memset stay inside.
    uint8_t requestBuffer[kDfuSetupLength + kDfuMaxBlockLength + 1] = {};
};

// The one instance that every function of the module reads and writes; each request reuses its
// buffer.
DfuState dfu;

using Platform::LittleEndian::Read16;
using Platform::LittleEndian::Write16;

// Prints the no-reply line and returns null, so DfuRequest can return its result directly.
const DfuReply* NoResponse()
{
    std::printf("ERROR: No response.\n");
    return nullptr;
}

// A request whose reply must carry no data.
int EmptyReplyRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t length, const uint8_t* data,
                      uint32_t timeoutMs)
{
    // wIndex is always 0 here. A reply that carries data counts as a failure, just as a missing
    // one does.
    const DfuReply* reply = DfuRequest(requestType, request, value, 0, length, data, timeoutMs);
    return reply && reply->length == 0 ? 0 : -1;
}

// Asks the module's status and wants it idle without an error: 0, or failed when no status came
// or it holds an error, wrongState when the module is not idle (with the line that says so).
int ExpectIdle(uint32_t timeoutMs, int failed, int wrongState)
{
    DfuStatusRecord status;
    if (DfuGetStatus(status, timeoutMs) != 0) {
        return failed;
    }
    // A status byte other than 0 is an error even when the state is idle, so it maps to failed,
    // not to wrongState.
    if (status.status != 0) {
        std::printf("ERROR: invalid status %d.\n", status.status);
        return failed;
    }
    if (status.state != kDfuIdle) {
        std::printf("ERROR: invalid state %d.\n", status.state);
        return wrongState;
    }
    return 0;
}

}  // namespace

const DfuReply* DfuRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                           const uint8_t* data, uint32_t timeoutMs)
{
    const bool toDevice = (requestType & kDeviceToHostBit) == 0;
    // Refused before anything is sent. A longer wLength would overrun requestBuffer, and a
    // host-to-device request with data needs its bytes.
    if (length > kDfuMaxBlockLength || (toDevice && length > 0 && data == nullptr)) {
        return nullptr;
    }
    // The 8-byte setup, low byte first in each 16-bit field. For example, a GETSTATUS goes out as
    // A1 03 00 00 00 00 06 00.
    dfu.requestBuffer[0] = requestType;
    dfu.requestBuffer[1] = request;
    Write16(dfu.requestBuffer + 2, value);
    Write16(dfu.requestBuffer + 4, index);
    Write16(dfu.requestBuffer + 6, length);
    if (length > 0) {
        if (toDevice) {
            std::memcpy(dfu.requestBuffer + kDfuSetupLength, data, length);
        } else {
            // A device-to-host request still sends wLength zero bytes after its setup.
            std::memset(dfu.requestBuffer + kDfuSetupLength, 0, length);
        }
    }
    // Only the setup plus wLength bytes go out, not the whole buffer.
    const BcspPacket packet = BcspRequest(dfu.requestBuffer, kDfuSetupLength + length, kBcspDfuChannel, timeoutMs);
    // A reply too short for its own header, or claiming more data than it carries, is no reply.
    if (!packet || packet.PayloadLength() < kDfuReplyHeaderLength) {
        return NoResponse();
    }
    const uint8_t* payload = packet.Payload();
    // Bytes 0 and 1 of the reply hold the status, bytes 2 and 3 the data length.
    const uint16_t dataLength = Read16(payload + 2);
    // The subtraction cannot wrap, because the payload was just checked to be at least a header
    // long. For example, a 10-byte payload may claim at most 6 bytes of data.
    if (dataLength > packet.PayloadLength() - kDfuReplyHeaderLength) {
        return NoResponse();
    }
    // Stored before the status check, so a refused reply still replaces the previous one.
    dfu.lastReply.status = Read16(payload);
    dfu.lastReply.length = dataLength;
    dfu.lastReply.data = payload + kDfuReplyHeaderLength;
    if (dfu.lastReply.status != 0) {
        std::printf("ERROR: dfu command status = 0x%02x\n", dfu.lastReply.status);
        return nullptr;
    }
    return &dfu.lastReply;
}

int DfuGetFunctional(DfuFunctionalDescriptor& descriptor)
{
    const DfuReply* reply = DfuRequest(kDfuVendorFromDevice, kDfuFunctionalRequest, 0, 0, kDfuFunctionalLength, nullptr,
                                       kDfuRequestTimeoutMs);
    if (!reply || reply->length != kDfuFunctionalLength) {
        return -1;
    }
    // Attributes, detach timeout and transfer size: three 16-bit little-endian fields in that
    // order.
    dfu.functional.attributes = Read16(reply->data);
    dfu.functional.detachTimeout = Read16(reply->data + 2);
    dfu.functional.transferSize = Read16(reply->data + 4);
    descriptor = dfu.functional;
    return 0;
}

int DfuGetStatus(DfuStatusRecord& status, uint32_t timeoutMs)
{
    const DfuReply* reply = DfuRequest(kDfuFromDevice, kDfuGetStatusRequest, 0, 0, kDfuStatusLength, nullptr,
                                       timeoutMs);
    if (!reply || reply->length != kDfuStatusLength) {
        return -1;
    }
    const uint8_t* data = reply->data;
    dfu.lastStatus.status = data[0];
    // wPollTimeout is 24 bits, low byte first. For example, bytes 10 27 00 give 10000 ms.
    dfu.lastStatus.pollTimeout = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                                 static_cast<uint32_t>(data[3]) << 16;
    dfu.lastStatus.state = data[4];
    dfu.lastStatus.string = data[5];
    status = dfu.lastStatus;
    return 0;
}

int DfuGetState()
{
    const DfuReply* reply = DfuRequest(kDfuFromDevice, kDfuGetStateRequest, 0, 0, 1, nullptr, kDfuRequestTimeoutMs);
    if (!reply || reply->length != 1) {
        return -1;
    }
    // A single byte, so a state is 0 to 255 and never collides with the -1 of failure.
    return reply->data[0];
}

int DfuClearStatus()
{
    return EmptyReplyRequest(kDfuToDevice, kDfuClearStatusRequest, 0, 0, nullptr, kDfuRequestTimeoutMs);
}

int DfuDetach(uint16_t timeoutMs)
{
    // The detach timeout travels in wValue. Any reply with status 0 is accepted, with or without
    // data.
    return DfuRequest(kDfuFromDevice, kDfuDetachRequest, timeoutMs, 0, 0, nullptr, kDfuRequestTimeoutMs) ? 0 : -1;
}

int DfuReset() { return EmptyReplyRequest(kDfuToDevice, kDfuResetRequest, 0, 0, nullptr, kDfuRequestTimeoutMs); }

int DfuDownloadBlock(uint16_t block, const uint8_t* data, uint16_t length, uint32_t timeoutMs)
{
    return EmptyReplyRequest(kDfuToDevice, kDfuDownloadRequest, block, length, data, timeoutMs);
}

int DfuEnterMode()
{
    std::printf("Putting device in DFU mode...\n");
    std::printf("sending dfu_getfunct\n");
    DfuFunctionalDescriptor descriptor;
    // A missing descriptor and one without the download bit give the same result.
    if (DfuGetFunctional(descriptor) != 0 || (descriptor.attributes & kDfuCanDownload) == 0) {
        std::printf("ERROR: device reports DFU cannot download!\n");
        return kDfuEnterNoCapability;
    }
    std::printf("dfu_detach_timeout = %d\n", descriptor.detachTimeout);
    std::printf("getting state\n");
    int state = DfuGetState();
    if (state < 0) {
        std::printf("ERROR: invalid state %d.\n", -1);
        return kDfuEnterNoState;
    }
    // A single clear is tried from the error state. If the state read after it is anything but
    // appIdle, including -1, the result is kDfuEnterNotAppIdle.
    if (state == kDfuError) {
        std::printf("clearing status\n");
        DfuClearStatus();
        state = DfuGetState();
    }
    if (state != kDfuAppIdle) {
        return kDfuEnterNotAppIdle;
    }
    std::printf("DFU state = APP_IDLE, sending DFU_DETACH\n");
    // Neither the detach nor the reset result changes the return value; both are only reported.
    if (DfuDetach(descriptor.detachTimeout) == 0) {
        std::printf("DFU_DETACH OK\n");
    } else {
        std::printf("unsuccessful\n");
    }
    Platform::Delay(kDfuDetachWaitMs);
    // Only printed: -1 appears when the state cannot be read.
    std::printf("dfustate=%d\n", DfuGetState());
    if (DfuReset() == 0) {
        std::printf("DFU_RESET OK\n");
    } else {
        std::printf("could not reset\n");
    }
    return kDfuEnterDone;
}

int DfuDownload(const uint8_t* body, size_t length)
{
    std::printf("getting state\n");
    int state = DfuGetState();
    // A failed state read is handled like the error state: cleared, then read once more.
    if (state < 0 || state == kDfuError) {
        std::printf("clearing status\n");
        DfuClearStatus();
        state = DfuGetState();
    }
    if (state != kDfuIdle) {
        std::printf("ERROR: invalid state %d.\n", state);
        return kDfuDownloadNotIdle;
    }

    std::printf("sending dfu_getfunct\n");
    // Only a descriptor received here counts: one left from before the loader's restart does not.
    bool received = false;
    DfuFunctionalDescriptor descriptor;
    // Every attempt runs, whatever the earlier ones gave. Because descriptor changes only on a
    // successful read, it ends up holding the last one received, and any received descriptor
    // without the download bit ends the call at once.
    for (int attempt = 0; attempt < kDfuFunctionalTries; ++attempt) {
        if (DfuGetFunctional(descriptor) != 0) {
            std::printf("try again\n");
            Platform::Delay(kDfuRetryDelayMs);
            continue;
        }
        received = true;
        if ((descriptor.attributes & kDfuCanDownload) == 0) {
            std::printf("ERROR: attribute error.\n");
            return kDfuDownloadNoCapability;
        }
    }
    if (!received) {
        std::printf("ERROR: attribute error.\n");
        return kDfuDownloadNoCapability;
    }
    // Checked only after the module's capability, so a module problem is reported ahead of an
    // empty body.
    if (length == 0 || body == nullptr) {
        std::printf("ERROR: Invalid dfu file length %d.\n", static_cast<int>(length));
        return kDfuDownloadEmpty;
    }
    // A block and its setup must fit one BCSP packet; a module that takes no bytes at all cannot be
    // downloaded to.
    const size_t blockSize = std::min<size_t>(descriptor.transferSize, kDfuMaxBlockLength);
    if (blockSize == 0) {
        std::printf("ERROR: attribute error.\n");
        return kDfuDownloadNoCapability;
    }

    // block counts data blocks, so the manifest goes out with the next number. For example, a
    // 2500-byte body with 1023-byte blocks sends blocks 0 and 1 of 1023 bytes, block 2 of 454,
    // then the empty manifest as block 3.
    uint16_t block = 0;
    // The poll timeout from the status read before the last accepted block; 0 until a block is
    // accepted. A busy state sleeps this long.
    uint32_t pollWait = 0;
    size_t offset = 0;
    size_t left = length;
    for (;;) {
        DfuStatusRecord status;
        if (DfuGetStatus(status, kDfuRequestTimeoutMs) != 0) {
            return kDfuDownloadStatusFailed;
        }
        if (status.status != 0) {
            std::printf("ERROR: invalid status %d, state %d.\n", status.status, status.state);
            return kDfuDownloadStatusFailed;
        }
        // keep becomes pollWait once the next block is accepted. After a busy wait, the old wait
        // is carried forward instead of this status's timeout.
        uint32_t keep = status.pollTimeout;
        if (status.state == kDfuDownloadBusy) {
            std::printf("Busy, sleeping %d ms.\n", static_cast<int>(pollWait));
            Platform::Delay(pollWait);
            // After the wait, the module must be idle again before the next block goes out.
            if (const int failed = ExpectIdle(kDfuRequestTimeoutMs, kDfuDownloadBusyFailed, kDfuDownloadBusyState)) {
                return failed;
            }
            keep = pollWait;
        }

        // Once left reaches 0, the following pass has count 0 and sends the manifest instead of
        // data.
        const size_t count = std::min(left, blockSize);
        left -= count;
        int result;
        if (count > 0) {
            std::printf("Downloading data, bytes left %d.\n", static_cast<int>(left));
            result = DfuDownloadBlock(block, body + offset, static_cast<uint16_t>(count), kDfuBlockTimeoutMs);
        } else {
            std::printf("Sending manifest.\n");
            result = DfuDownloadBlock(block, nullptr, 0, kDfuBlockTimeoutMs);
        }
        if (result != 0) {
            std::printf("ERROR: Unable to download block number %d.\n", block);
            return kDfuDownloadBlockRefused;
        }
        if (count > 0) {
            ++block;
            pollWait = keep;
            offset += count;
            continue;
        }

        std::printf("Flashing, please wait...\n");
        // Flushed so the line shows before the long wait.
        std::fflush(stdout);
        // The status after the manifest may take up to kDfuManifestTimeoutMs, far longer than the
        // wait for a block.
        if (const int failed = ExpectIdle(kDfuManifestTimeoutMs, kDfuDownloadManifestFailed, kDfuDownloadManifestState)) {
            return failed;
        }
        std::printf("Flashing, done.\n");
        std::printf("Reseting device...\n");
        std::fflush(stdout);
        // The reset's result is not checked; the call sleeps kDfuResetWaitSeconds and reports done
        // either way.
        DfuReset();
        Platform::SleepSeconds(kDfuResetWaitSeconds);
        std::printf("Reseting, done.\n");
        return kDfuDownloadDone;
    }
}

}  // namespace Boot
