/*
 * Simulates an SPI master's command node. Perform decodes two commands from the caller's buffer. A
 * configuration is stored per device number and appended to a log. An exchange goes to the
 * attached peripheral, and the answer is written back over the same buffer. Attach sets the chip,
 * Configurations and Exchanges return copies of the logs, and Open succeeds only while the node's
 * path stands in the device root.
 */
#include "platform/simulation/SpiMasterDevice.h"

#include "platform/Devices.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"
#include "platform/SystemLog.h"

#include <cerrno>
#include <cstring>

namespace Platform {

SpiMasterDevice::SpiMasterDevice(std::string path) : path_(std::move(path)) {}

void SpiMasterDevice::Attach(std::shared_ptr<SpiPeripheral> peripheral)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peripheral_ = std::move(peripheral);
}

std::vector<SpiConfigRequest> SpiMasterDevice::Configurations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return configurations_;
}

std::vector<SpiMasterDevice::Exchange> SpiMasterDevice::Exchanges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return exchanges_;
}

void SpiMasterDevice::ClearExchanges()
{
    std::lock_guard<std::mutex> lock(mutex_);
    exchanges_.clear();
}

std::shared_ptr<SpiMasterDevice> SpiMasterDevice::Installed(const std::string& path)
{
    return std::dynamic_pointer_cast<SpiMasterDevice>(DeviceRegistry::Find(path));
}

int SpiMasterDevice::Open(int) { return DeviceFiles::Stands(path_) ? 0 : ENOENT; }

int SpiMasterDevice::Perform(int command, uint8_t* data, size_t length)
{
    if (command == kSpiSetConfigCommand) {
        // The buffer must hold exactly one SpiConfigRequest; a later configuration for the same
        // device number replaces the earlier one in configs_, while configurations_ keeps both.
        if (!data || length != sizeof(SpiConfigRequest)) {
            return EINVAL;
        }
        SpiConfigRequest request;
        std::memcpy(&request, data, sizeof request);
        configs_[request.device] = request.config;
        configurations_.push_back(request);
        Slogf(0, 6, "spi-master %s: device %u mode 0x%X (%u-bit characters) clock %u Hz", path_.c_str(), request.device,
              request.config.mode, request.config.mode & kSpiModeCharLengthMask, request.config.clockRate);
        return 0;
    }
    if (command == kSpiExchangeCommand) {
        SpiExchangeHeader header;
        if (!data || length < sizeof header) {
            return EINVAL;
        }
        std::memcpy(&header, data, sizeof header);
        // The header's length must equal the bytes after it exactly, so a payload shorter or
        // longer than the header says is refused with EINVAL.
        if (header.length != length - sizeof header) {
            return EINVAL;
        }
        uint8_t* bytes = data + sizeof header;
        // sent is copied here, before the buffer is overwritten below, so the log keeps the
        // outgoing bytes; config stays zeroed when the device number was never configured.
        Exchange exchange{header.device, {}, std::vector<uint8_t>(bytes, bytes + header.length), {}};
        auto config = configs_.find(header.device);
        if (config != configs_.end()) {
            exchange.config = config->second;
        }
        std::vector<uint8_t> received(header.length, 0xFF);
        if (peripheral_) {
            peripheral_->Exchange(header.device, exchange.config, exchange.sent.data(), received.data(),
                                  received.size());
        }
        // The answer replaces the outgoing bytes in place after the header, which is how the
        // caller receives it.
        std::memcpy(bytes, received.data(), received.size());
        exchange.received = std::move(received);
        exchanges_.push_back(std::move(exchange));
        return 0;
    }
    return ENOTTY;
}

}  // namespace Platform
