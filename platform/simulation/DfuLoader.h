#pragma once
// The Bluetooth module loader's DFU requests, as they arrive on BCSP channel 12: an 8-byte setup
// (bmRequestType, bRequest, wValue, wIndex, wLength, 16-bit little-endian each) followed by
// wLength data bytes for requests to the module and by nothing for requests from it. The reply:
// status (16-bit little-endian, 0 accepted), data length (16-bit) and data.
//
//   0xC1/9  functional descriptor (wLength 6): attributes, detach time-out, transfer size
//   0xA1/3  GETSTATUS (wLength 6): bStatus, bwPollTimeout (24-bit), bState, iString
//   0xA1/5  GETSTATE (wLength 1)
//   0x21/4  CLRSTATUS: dfuERROR back to dfuIDLE; accepted and without effect in other states
//   0xA1/0  DETACH (wValue: time-out in ms): appIDLE to appDETACH; without a reset within the
//           smaller of wValue and the descriptor's time-out it falls back to appIDLE
//   0x21/7  reset: from appDETACH the loader restarts in DFU mode (dfuIDLE); from appIDLE it
//           restarts as it was; from a DFU state the module runs its firmware, the new one after
//           a completed download. The reply goes out first.
//   0x21/1  DNLOAD (wValue: block number): blocks 0, 1, 2... of at most the transfer size, in
//           dfuIDLE only. A block leaves dfuDNLOAD-SYNC; the GETSTATUS after it starts the block's
//           write and answers dfuDNBUSY (poll time-out as always), a GETSTATUS once the write is
//           over answers dfuIDLE. An empty DNLOAD with the next block number is the manifest: the
//           GETSTATUS after it is answered only when the flash is written (SetFlashTime), with
//           dfuIDLE when the image is good and dfuERROR with errFILE when it is not.
//
// A request whose layout is wrong (sizes, wValue, wIndex, payload length) or that is unknown gets
// kBadRequest, one the current state does not allow kRefused; in a DFU state both also move the
// loader to dfuERROR with errSTALLEDPKT, as a stalled request does. FailRequest makes the next
// requests of a kind get a chosen status without any effect.
//
// A good image starts with "CSR-dfu1" or "CSR-dfu2" and does not end in a DFU file suffix (the
// host sends the file's body only).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Platform {

class DfuLoader {
public:
    using Bytes = std::vector<uint8_t>;
    using Nanoseconds = std::chrono::nanoseconds;

    enum State : uint8_t {
        kAppIdle = 0,
        kAppDetach = 1,
        kDfuIdle = 2,
        kDownloadSync = 3,
        kDownloadBusy = 4,
        kManifestSync = 6,
        kManifest = 7,
        kDfuError = 10,
    };

    // bStatus values.
    static constexpr uint8_t kStatusOk = 0x00;
    static constexpr uint8_t kErrorFile = 0x02;
    static constexpr uint8_t kErrorStalled = 0x0F;

    // Reply statuses.
    static constexpr uint16_t kAccepted = 0;
    static constexpr uint16_t kRefused = 1;
    static constexpr uint16_t kBadRequest = 2;

    static constexpr uint8_t kDetach = 0;
    static constexpr uint8_t kDownload = 1;
    static constexpr uint8_t kGetStatus = 3;
    static constexpr uint8_t kClearStatus = 4;
    static constexpr uint8_t kGetState = 5;
    static constexpr uint8_t kReset = 7;
    static constexpr uint8_t kGetFunctional = 9;

    // What the module does once the reply is out: the loader starts again in its application
    // state or in DFU mode, or the module runs its firmware.
    enum class Then { Nothing, RestartApp, RestartDfu, RunFirmware };

    struct Outcome {
        std::optional<Bytes> reply;  // none: the reply comes later, from Tick
        Then then = Then::Nothing;
    };

    // Whether an image would be taken.
    static bool ImageIsGood(const Bytes& image);

    // The loader starts again, in DFU mode (dfuIDLE) or not (appIDLE): no download, no error.
    void Restart(bool dfuMode);

    Outcome Handle(const Bytes& request, Nanoseconds now);
    // Moves time on: a detach that times out, a flash that is written. Gives the reply that was
    // held back, once its time has come.
    std::optional<Bytes> Tick(Nanoseconds now);
    // The image a completed manifest took, once (none otherwise).
    std::optional<Bytes> TakeFlashedImage();

    int BlocksReceived() const { return blocks_; }

    void SetDetachTimeout(uint16_t milliseconds) { detachTimeout_ = milliseconds; }
    void SetTransferSize(uint16_t bytes) { transferSize_ = bytes; }
    // The bwPollTimeout every status reports, and how long a block's write really takes.
    void SetPollTimeout(std::chrono::milliseconds time) { pollTimeout_ = time; }
    void SetBlockWriteTime(std::chrono::milliseconds time) { blockWriteTime_ = time; }
    void SetFlashTime(std::chrono::milliseconds time) { flashTime_ = time; }
    void FailRequest(uint8_t request, uint16_t status, int times) { failures_[request] = {status, times}; }

private:
    struct Failure {
        uint16_t status;
        int times;
    };

    static Bytes Reply(uint16_t status, const Bytes& data = {});
    Outcome Refuse(uint16_t status);
    Bytes StatusRecord() const;
    Outcome GetStatus(Nanoseconds now);
    Outcome Download(uint16_t block, const Bytes& data);
    Outcome Reset();
    void FinishFlash();

    uint8_t state_ = kAppIdle;
    uint8_t status_ = kStatusOk;
    Nanoseconds detachUntil_{0};
    Nanoseconds busyUntil_{0};
    std::optional<Nanoseconds> flashedAt_;  // the manifest's flash is written then

    bool downloading_ = false;
    uint16_t nextBlock_ = 0;
    Bytes image_;
    int blocks_ = 0;
    std::optional<Bytes> flashed_;

    static constexpr uint16_t kAttributes = 0x0001;  // can download
    uint16_t detachTimeout_ = 2000;
    uint16_t transferSize_ = 1023;
    std::chrono::milliseconds pollTimeout_{20};
    std::chrono::milliseconds blockWriteTime_{20};
    std::chrono::milliseconds flashTime_{1500};
    std::map<uint8_t, Failure> failures_;
};

}  // namespace Platform
