#pragma once
// The CAN node "/dev/can0" of the simulated device, served by the K38 co-processor's driver
// "k38-spi". The device stays registered, but it opens only while its node stands in the device
// root, that is while the driver runs and has made the node appear (the driver's start, its
// delay, a test that keeps the node from appearing and a slay all act on the node); otherwise an
// open fails with ENOENT as it does for a path nobody serves.
//
// Its one command reboots the co-processor into its loader (one data byte sent). The command's
// devctl result can be set; every command is logged (CommandDevice).

#include "platform/simulation/CommandDevice.h"

namespace Platform {

class CanDevice : public CommandDevice {
public:
    static constexpr const char* kPath = "/dev/can0";
    static constexpr unsigned kRebootToLoader = 0x80010503;

    // How often the co-processor was rebooted into its loader.
    int LoaderReboots() const;

    int Open(int flags) override;

private:
    int Perform(int command, uint8_t* data, size_t length) override;

    int reboots_ = 0;
};

}  // namespace Platform
