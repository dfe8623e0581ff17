#pragma once
// Component type 17: firmware for the K38 co-processor. The installer stops the programs that
// use the co-processor, stores the image as "/fs/etfs/temp/k38BinaryFile", starts the SPI master
// and the K38 driver again and has the driver reboot the co-processor into its loader; the K38
// driver carries the update on from there with the image file in place. Every SPI master unit
// that ran before (the PIC's "/dev/spi0") runs again afterwards.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class K38Installer : public ComponentInstallerBase {
public:
    // A fixed path: it does not follow the base-folder setting.
    static constexpr const char* kImagePath = "/fs/etfs/temp/k38BinaryFile";
    static constexpr const char* kCanPath = "/dev/can0";
    static constexpr const char* kSpiPath = "/dev/spi1";
    static constexpr unsigned kRebootToLoader = 0x80010503;
    // The one data byte of the reboot command.
    static constexpr unsigned char kRebootToLoaderByte = 0x01;

    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
