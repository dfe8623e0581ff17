// The BCSP receiver and the DFU replies behind it: what the Bluetooth module's loader sends over
// "/dev/ser1" while the installer brings the link up, puts the module into DFU mode and downloads
// a small firmware body. Every byte the module would send comes from the input.
//
// Input: one byte, the most the line hands over per read (0: all that is left), then the bytes.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "bootloader/install/BcspLink.h"
#include "bootloader/install/DfuDownload.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/SerialDevice.h"
#include "tests/support/DfuBody.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::chrono::milliseconds kSilentRead{1000};

// The module's end of the line: takes whatever the host sends, and sends the input's bytes.
class ModuleLine : public Platform::SerialDevice {
public:
    ModuleLine(const uint8_t* data, size_t size, size_t chunk) : bytes_(data, data + size), chunk_(chunk) {}

protected:
    ssize_t Transmit(const uint8_t*, size_t length) override { return static_cast<ssize_t>(length); }
    size_t Receive(uint8_t* buffer, size_t length) override
    {
        if (position_ == bytes_.size()) {
            // A module that has nothing more to say stays silent while time passes: the host's
            // time-outs come after a few reads instead of hundreds.
            Platform::Clock::Advance(kSilentRead);
            return 0;
        }
        size_t count = std::min(length, bytes_.size() - position_);
        if (chunk_ > 0) {
            count = std::min(count, chunk_);
        }
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    void DropInput() override { position_ = bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    size_t chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("bcsp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    Fuzz::ScratchDevice::ResetDevice();
    auto line = std::make_shared<ModuleLine>(data + 1, size - 1, data[0]);
    Platform::DeviceRegistry::Register("/dev/ser1", line);
    const int descriptor = Platform::Open("/dev/ser1", O_RDWR | O_NONBLOCK);
    if (descriptor < 0) {
        Fuzz::Finding("the serial port does not open");
    }

    Boot::BcspOpen(descriptor);
    Boot::BcspLinkUp();
    Boot::DfuEnterMode();
    // The firmware body downloaded: long enough for two blocks of a small transfer size.
    static const std::vector<uint8_t> body = TestSupport::DfuBody(1, 96);
    Boot::DfuDownload(body.data(), body.size());
    Boot::BcspClose();
    Platform::Close(descriptor);
    return 0;
}
