#pragma once
// An SPI master's node ("/dev/spi0", ...) of the simulated device. It keeps the configuration set
// for each device number and writes it to the system log, hands every exchange to the chip
// attached to its bus (with none attached, every byte comes back 0xFF) and logs what went out and
// came back. Any command's result can be set (a master that refuses a configuration, say).
//
// Like the node, the master is there only while its driver "spi-master" runs: it opens only while
// its node stands in the device root; otherwise an open fails with ENOENT.

#include "platform/simulation/CommandDevice.h"
#include "platform/simulation/SpiPeripheral.h"

#include "platform/Spi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class SpiMasterDevice : public CommandDevice {
public:
    struct Exchange {
        uint32_t device;
        SpiConfig config;  // as set for the device when the exchange ran (zero when never set)
        std::vector<uint8_t> sent;
        std::vector<uint8_t> received;
    };

    explicit SpiMasterDevice(std::string path);

    void Attach(std::shared_ptr<SpiPeripheral> peripheral);

    // Every configuration set, in order.
    std::vector<SpiConfigRequest> Configurations() const;
    // Every exchange, in order.
    std::vector<Exchange> Exchanges() const;
    void ClearExchanges();

    const std::string& Path() const { return path_; }

    // The master registered under the path, if any.
    static std::shared_ptr<SpiMasterDevice> Installed(const std::string& path);

    int Open(int flags) override;

protected:
    int Perform(int command, uint8_t* data, size_t length) override;

private:
    std::string path_;
    std::shared_ptr<SpiPeripheral> peripheral_;
    std::map<uint32_t, SpiConfig> configs_;
    std::vector<SpiConfigRequest> configurations_;
    std::vector<Exchange> exchanges_;
};

}  // namespace Platform
