#pragma once
// The Bluetooth module's loader driven with the requests of USB DFU 1.1, each one BCSP packet on
// channel 12 (BcspLink.h): the 8-byte setup (bmRequestType, bRequest, wValue, wIndex, wLength, the
// 16-bit fields little-endian) followed by wLength bytes, the data of a host-to-device request or
// zeros for a device-to-host one. The reply packet holds the status (16 bits, 0 accepted), the
// data length (16 bits) and the data. A plain module with module-wide state, main thread only;
// everything it reports goes to standard output.
//
// DfuEnterMode detaches the running firmware into the loader; DfuDownload sends the body of a DFU
// file (DfuImage.h) block by block with a status poll before each block, then the empty manifest
// block, waits for the flashing and resets the module.

#include "bootloader/install/DfuImage.h"

#include <cstddef>
#include <cstdint>

namespace Boot {

// ---- Requests ------------------------------------------------------------------------------------
constexpr uint8_t kDfuToDevice = 0x21;    // class request, interface, host to device
constexpr uint8_t kDfuFromDevice = 0xA1;  // class request, interface, device to host
constexpr uint8_t kDfuVendorFromDevice = 0xC1;

constexpr uint8_t kDfuDetachRequest = 0;
constexpr uint8_t kDfuDownloadRequest = 1;
constexpr uint8_t kDfuGetStatusRequest = 3;
constexpr uint8_t kDfuClearStatusRequest = 4;
constexpr uint8_t kDfuGetStateRequest = 5;
constexpr uint8_t kDfuResetRequest = 7;       // the loader's own (with kDfuToDevice)
constexpr uint8_t kDfuFunctionalRequest = 9;  // the loader's own (with kDfuVendorFromDevice)

constexpr size_t kDfuSetupLength = 8;
constexpr size_t kDfuReplyHeaderLength = 4;  // status, data length
// One request with its data fits one BCSP packet.
constexpr size_t kDfuMaxBlockLength = 3439;
constexpr size_t kDfuFunctionalLength = 6;
constexpr size_t kDfuStatusLength = 6;

constexpr uint32_t kDfuRequestTimeoutMs = 5000;
constexpr uint32_t kDfuBlockTimeoutMs = 1000;
constexpr uint32_t kDfuManifestTimeoutMs = 40000;
constexpr unsigned kDfuRetryDelayMs = 100;
constexpr unsigned kDfuDetachWaitMs = 100;
constexpr unsigned kDfuResetWaitSeconds = 5;
constexpr int kDfuFunctionalTries = 3;
constexpr uint16_t kDfuCanDownload = 0x0001;  // attribute bit of the functional descriptor

// States of USB DFU 1.1 that the sequences look at.
constexpr int kDfuAppIdle = 0;
constexpr int kDfuIdle = 2;
constexpr int kDfuDownloadBusy = 4;
constexpr int kDfuError = 10;

// ---- Results of DfuDownload ----------------------------------------------------------------------
constexpr int kDfuDownloadDone = 0;
constexpr int kDfuDownloadEmpty = -1;    // body length 0
constexpr int kDfuDownloadNotIdle = -3;  // not in dfuIDLE at the start
// No functional descriptor received, one without the download attribute, or a transfer size of 0.
constexpr int kDfuDownloadNoCapability = -4;
constexpr int kDfuDownloadStatusFailed = -5;    // status before a block missing or an error
constexpr int kDfuDownloadBusyFailed = -6;      // status after a busy wait missing or an error
constexpr int kDfuDownloadBusyState = -7;       // state after a busy wait not dfuIDLE
constexpr int kDfuDownloadBlockRefused = -8;    // a block or the manifest not accepted
constexpr int kDfuDownloadManifestFailed = -9;  // status after the manifest missing or an error
constexpr int kDfuDownloadManifestState = -10;  // state after the manifest not dfuIDLE

// ---- Results of DfuEnterMode ---------------------------------------------------------------------
constexpr int kDfuEnterDone = 0;  // detached and reset, or the reset attempted
constexpr int kDfuEnterNotAppIdle = -1;
constexpr int kDfuEnterNoState = -2;
constexpr int kDfuEnterNoCapability = -4;

// The last reply: its status, the length of its data and the data (in the BCSP packet buffer,
// valid until the next request). The length never exceeds the bytes the packet holds.
struct DfuReply {
    uint16_t status = 0;
    uint16_t length = 0;
    const uint8_t* data = nullptr;
};

struct DfuFunctionalDescriptor {
    uint16_t attributes = 0;
    uint16_t detachTimeout = 0;
    uint16_t transferSize = 0;
};

struct DfuStatusRecord {
    uint8_t status = 0;
    uint32_t pollTimeout = 0;  // ms, 24 bits
    uint8_t state = 0;
    uint8_t string = 0;
};

// ---- The module's functions ----------------------------------------------------------------------
// Sends one request and waits up to timeoutMs for its reply. The reply with status 0, or null: no
// reply ("ERROR: No response."; also for a reply too short for its header or shorter than its
// claimed data), a status other than 0 ("ERROR: dfu command status = 0x.."), or a request that
// cannot be sent (wLength above kDfuMaxBlockLength, or data missing for a host-to-device one).
const DfuReply* DfuRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                           const uint8_t* data, uint32_t timeoutMs);

// The operations below: 0 on success (DfuGetState: the state), -1 on failure.
// Reads the functional descriptor (6 bytes) into descriptor and the module state.
int DfuGetFunctional(DfuFunctionalDescriptor& descriptor);
// Reads the status record (6 bytes) into status and the module state.
int DfuGetStatus(DfuStatusRecord& status, uint32_t timeoutMs);
// The state (one byte of reply data), or -1.
int DfuGetState();
int DfuClearStatus();
// Accepted on status 0 whatever the reply holds.
int DfuDetach(uint16_t timeoutMs);
int DfuReset();
// A DNLOAD of length bytes as block number block (length 0: the manifest).
int DfuDownloadBlock(uint16_t block, const uint8_t* data, uint16_t length, uint32_t timeoutMs);

// Detaches the module's firmware and resets it into its loader. kDfuEnter... results.
int DfuEnterMode();
// Downloads the body (the DFU file without its suffix). kDfuDownload... results.
int DfuDownload(const uint8_t* body, size_t length);

}  // namespace Boot
