#pragma once
// The parts of the simulated device that the installers hand firmware to, beside the boot flash
// (CoreHardware.h): the touch controller's driver nodes and the K38 co-processor with the
// programs around it.

#include "AtmelTuneDevice.h"
#include "CanDevice.h"
#include "TouchDuraDevice.h"

#include <memory>

namespace Platform {

// A UICO touch controller: its driver "/dev/touch-dura", which also serves the touch input. With
// driverRunning the node stands at once; otherwise it appears when the driver "touch-dura" is
// started, as on the device.
std::shared_ptr<TouchDuraDevice> InstallUicoTouch(bool driverRunning = true);

// An Atmel touch controller's tuning node "/dev/atmel-tune".
std::shared_ptr<AtmelTuneDevice> InstallAtmelTouch();

// The K38 co-processor: "/dev/can0" (its node absent until the driver runs), the K38 driver
// "k38-spi" whose start makes "/dev/can0" appear, and the SPI master "spi-master" whose start
// makes "/dev/spiN" appear for each unit "-uN" (left as it is when registered already). The
// programs around them ("ProductionTest", "dev-can-m2", "io-interface-e2") need no entry: they
// are stopped by name.
std::shared_ptr<CanDevice> InstallCoProcessor();

// What the simulated device carries: a UICO touch controller and the K38 co-processor, their
// nodes waiting for their drivers to be started.
void InstallFirmwareTargets();

}  // namespace Platform
