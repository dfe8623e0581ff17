#pragma once
// The parts of the simulated device that the installers hand firmware to, beside the boot flash
// (CoreHardware.h): the touch controller's driver nodes, the K38 co-processor with the programs
// around it, the PIC microcontroller on the SPI bus and the Bluetooth module on a serial port.

#include "platform/simulation/AtmelTuneDevice.h"
#include "platform/simulation/BluetoothModule.h"
#include "platform/simulation/CanDevice.h"
#include "platform/simulation/PicLoader.h"
#include "platform/simulation/TouchDuraDevice.h"

#include <memory>
#include <string>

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

// The PIC microcontroller with its loader: the SPI master "/dev/spi0" with the PIC on its bus
// (its node absent until "spi-master" is started with unit 0; the driver is registered as for
// the K38 when nobody did yet), the PIC wired to its reset and chip-select pins, and its flash
// loaded from PicLoader::kFlashFile of the device root, where it is kept from then on (a file
// that does not fit is reported on standard error and ignored).
std::shared_ptr<PicLoader> InstallPic();

// The Bluetooth module behind the serial port, its firmware loaded from
// BluetoothModule::kFirmwareFile of the device root, where every downloaded image is kept from
// then on (a file that holds no image is reported on standard error and ignored). The port's node
// is absent until its driver runs: "devc-serscif ... scifbN" makes "/dev/serN" appear, and
// "devc-serusb" makes "/dev/serusb1" appear only when a module was installed there (the device
// has no USB serial adapter otherwise).
std::shared_ptr<BluetoothModule> InstallBluetoothModule(const std::string& port = "/dev/ser1");

// What the simulated device carries: a UICO touch controller, the K38 co-processor, the PIC and
// the Bluetooth module on "/dev/ser1", their nodes waiting for their drivers to be started.
void InstallFirmwareTargets();

}  // namespace Platform
