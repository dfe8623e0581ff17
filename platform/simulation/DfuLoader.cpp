/*
 * Plays the Bluetooth module's DFU loader as a state machine. Handle decodes each setup and
 * dispatches on request type and code, while Tick ends a detach and completes a pending flash.
 * Download collects numbered blocks into image_, and GETSTATUS moves the sync states on. The
 * manifest's GETSTATUS reply is held back until Tick reaches flashedAt_; then FinishFlash checks
 * the image and the held reply goes out. Refuse puts a loader in a DFU state into dfuERROR, and
 * Restart clears the download, error and timing state.
 */
#include "platform/simulation/DfuLoader.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

constexpr size_t kSetupLength = 8;
constexpr uint8_t kToModule = 0x21;
constexpr uint8_t kFromModule = 0xA1;
constexpr uint8_t kVendorFromModule = 0xC1;
// This is the suffix's length, and it is also the value the suffix's length byte holds.
constexpr size_t kSuffixLength = 16;

using Platform::LittleEndian::Read16;
using Platform::LittleEndian::Write16;

// The header is a status and a data length, two bytes each.
constexpr size_t kReplyHeaderLength = 4;

}  // namespace

bool DfuLoader::ImageIsGood(const Bytes& image)
{
    // An image shorter than the 8-byte signature is never good.
    if (image.size() < 8) {
        return false;
    }
    if (std::memcmp(image.data(), "CSR-dfu1", 8) != 0 && std::memcmp(image.data(), "CSR-dfu2", 8) != 0) {
        return false;
    }
    // A suffix's signature word "UFD", 16 at its bytes 8 to 11: the whole file was sent.
    const size_t size = image.size();
    // The suffix fills the last 16 bytes, so its bytes 8 to 11 sit at size-8 to size-5; in a
    // 20-byte image they are indices 12 to 15.
    const bool endsInSuffix = size >= 8 + kSuffixLength && image[size - 8] == 'U' && image[size - 7] == 'F' &&
                              image[size - 6] == 'D' && image[size - 5] == kSuffixLength;
    // An image that carries the suffix was sent whole, file and all, so it is not good.
    return !endsInSuffix;
}

void DfuLoader::Restart(bool dfuMode)
{
    state_ = dfuMode ? kDfuIdle : kAppIdle;
    status_ = kStatusOk;
    flashedAt_.reset();
    downloading_ = false;
    nextBlock_ = 0;
    image_.clear();
    blocks_ = 0;
    // A flashed image that has not been taken yet is dropped too.
    flashed_.reset();
}

DfuLoader::Bytes DfuLoader::Reply(uint16_t status, const Bytes& data)
{
    // The header comes first, then the data; empty data gives a 4-byte reply with length 0.
    Bytes reply(kReplyHeaderLength);
    Write16(reply.data(), status);
    Write16(reply.data() + 2, static_cast<uint16_t>(data.size()));
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

DfuLoader::Outcome DfuLoader::Refuse(uint16_t status)
{
    // dfuIDLE and every state above it are DFU states. In appIDLE or appDETACH a refusal only
    // answers and leaves the state unchanged.
    if (state_ >= kDfuIdle) {
        state_ = kDfuError;
        status_ = kErrorStalled;
        downloading_ = false;
        // Clearing flashedAt_ also drops a manifest reply that was being held back.
        flashedAt_.reset();
    }
    return {Reply(status)};
}

DfuLoader::Bytes DfuLoader::StatusRecord() const
{
    // Only the low 24 bits of the poll time-out in milliseconds are sent, least significant first;
    // 20 ms gives 0x14, 0x00, 0x00.
    const auto poll = static_cast<uint32_t>(pollTimeout_.count());
    return {status_,
            static_cast<uint8_t>(poll & 0xFF),
            static_cast<uint8_t>((poll >> 8) & 0xFF),
            static_cast<uint8_t>((poll >> 16) & 0xFF),
            state_,
            0};
}

DfuLoader::Outcome DfuLoader::Handle(const Bytes& request, Nanoseconds now)
{
    if (request.size() < kSetupLength) {
        return Refuse(kBadRequest);
    }
    const uint8_t type = request[0];
    const uint8_t code = request[1];
    const uint16_t value = Read16(&request[2]);
    const uint16_t index = Read16(&request[4]);
    const uint16_t length = Read16(&request[6]);
    const Bytes data(request.begin() + kSetupLength, request.end());

    // A failure set by FailRequest answers before any check and leaves the state untouched. It
    // matches on the code alone. With times 2 the next two requests fail, and times 0 still fails
    // once before the entry goes.
    auto failure = failures_.find(code);
    if (failure != failures_.end()) {
        const uint16_t status = failure->second.status;
        if (--failure->second.times <= 0) {
            failures_.erase(failure);
        }
        return {Reply(status)};
    }

    // Requests to the module carry their wLength data bytes; those asking for data carry either
    // none or wLength zero bytes in their place.
    const bool toModule = (type & 0x80) == 0;
    // A request from the module may carry wLength zero bytes in place of no data. For example, a
    // GETSTATE carrying one zero byte passes, but one carrying 0x01 is refused.
    const bool placeholders =
        !toModule && data.size() == length && std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; });
    if (index != 0 || (data.size() != (toModule ? length : 0u) && !placeholders)) {
        return Refuse(kBadRequest);
    }
    if (type == kVendorFromModule && code == kGetFunctional) {
        if (value != 0 || length != 6) {
            return Refuse(kBadRequest);
        }
        Bytes descriptor(6);
        Write16(descriptor.data(), kAttributes);
        Write16(descriptor.data() + 2, detachTimeout_);
        Write16(descriptor.data() + 4, transferSize_);
        return {Reply(kAccepted, descriptor)};
    }
    if (type == kFromModule && code == kGetStatus) {
        if (value != 0 || length != 6) {
            return Refuse(kBadRequest);
        }
        return GetStatus(now);
    }
    if (type == kFromModule && code == kGetState) {
        if (value != 0 || length != 1) {
            return Refuse(kBadRequest);
        }
        return {Reply(kAccepted, {state_})};
    }
    if (type == kToModule && code == kClearStatus) {
        if (value != 0 || length != 0) {
            return Refuse(kBadRequest);
        }
        // In any other state CLRSTATUS is accepted and changes nothing.
        if (state_ == kDfuError) {
            state_ = kDfuIdle;
            status_ = kStatusOk;
        }
        return {Reply(kAccepted)};
    }
    if (type == kFromModule && code == kDetach) {
        if (length != 0) {
            return Refuse(kBadRequest);
        }
        if (state_ != kAppIdle) {
            return Refuse(kRefused);
        }
        state_ = kAppDetach;
        // The wait is the smaller of wValue and the set time-out; wValue 5000 with 2000 set gives
        // 2000 ms. Tick ends the wait.
        detachUntil_ = now + std::chrono::milliseconds(std::min(value, detachTimeout_));
        return {Reply(kAccepted)};
    }
    if (type == kToModule && code == kReset) {
        if (value != 0 || length != 0) {
            return Refuse(kBadRequest);
        }
        // The caller acts on outcome.then once the reply is sent.
        return Reset();
    }
    if (type == kToModule && code == kDownload) {
        return Download(value, data);
    }
    return Refuse(kBadRequest);
}

DfuLoader::Outcome DfuLoader::GetStatus(Nanoseconds now)
{
    switch (state_) {
    case kDownloadSync:
        // The block's write starts now.
        if (blockWriteTime_.count() > 0) {
            state_ = kDownloadBusy;
            busyUntil_ = now + blockWriteTime_;
        } else {
            state_ = kDfuIdle;
        }
        break;
    case kDownloadBusy:
        // Before busyUntil_ the status repeats dfuDNBUSY, so the host polls again.
        if (now >= busyUntil_) {
            state_ = kDfuIdle;
        }
        break;
    case kManifestSync:
        // Answered once the flash is written.
        state_ = kManifest;
        // There is no reply now. Tick sends it, with the state FinishFlash leaves, once now
        // reaches flashedAt_.
        flashedAt_ = now + flashTime_;
        return {std::nullopt};
    default:
        break;
    }
    return {Reply(kAccepted, StatusRecord())};
}

DfuLoader::Outcome DfuLoader::Download(uint16_t block, const Bytes& data)
{
    if (state_ != kDfuIdle) {
        return Refuse(kRefused);
    }
    // A block larger than the transfer size is a layout error, not a state error.
    if (data.size() > transferSize_) {
        return Refuse(kBadRequest);
    }
    if (data.empty()) {
        // The manifest: only after at least one block, numbered as the next one.
        if (!downloading_ || block != nextBlock_) {
            return Refuse(kRefused);
        }
        state_ = kManifestSync;
        return {Reply(kAccepted)};
    }
    // Outside a download only block 0 is taken, and it starts a new image, dropping any earlier
    // blocks.
    if (!downloading_) {
        if (block != 0) {
            return Refuse(kRefused);
        }
        downloading_ = true;
        nextBlock_ = 0;
        image_.clear();
        blocks_ = 0;
    } else if (block != nextBlock_) {
        return Refuse(kRefused);
    }
    image_.insert(image_.end(), data.begin(), data.end());
    ++nextBlock_;
    ++blocks_;
    state_ = kDownloadSync;
    return {Reply(kAccepted)};
}

DfuLoader::Outcome DfuLoader::Reset()
{
    Outcome outcome{Reply(kAccepted)};
    // The state chooses what the module does next; the reply is the same in each case.
    if (state_ == kAppDetach) {
        outcome.then = Then::RestartDfu;
    } else if (state_ == kAppIdle) {
        outcome.then = Then::RestartApp;
    } else {
        outcome.then = Then::RunFirmware;
    }
    return outcome;
}

std::optional<DfuLoader::Bytes> DfuLoader::Tick(Nanoseconds now)
{
    // A detach ends at the first tick at or after its deadline.
    if (state_ == kAppDetach && now >= detachUntil_) {
        state_ = kAppIdle;
    }
    // flashedAt_ is reset first, so the flash finishes and the held reply goes out only once.
    if (flashedAt_ && now >= *flashedAt_) {
        flashedAt_.reset();
        FinishFlash();
        return Reply(kAccepted, StatusRecord());
    }
    return std::nullopt;
}

void DfuLoader::FinishFlash()
{
    downloading_ = false;
    if (ImageIsGood(image_)) {
        // The image is kept until TakeFlashedImage. A bad image leaves any earlier flashed image
        // in place.
        flashed_ = image_;
        state_ = kDfuIdle;
        status_ = kStatusOk;
    } else {
        state_ = kDfuError;
        status_ = kErrorFile;
    }
}

std::optional<DfuLoader::Bytes> DfuLoader::TakeFlashedImage()
{
    std::optional<Bytes> image;
    // Swapping moves the image out and leaves flashed_ empty, so a second call gives none.
    image.swap(flashed_);
    return image;
}

}  // namespace Platform
