#pragma once
// Component type 7: firmware for the PIC microcontroller on the SPI bus, an Intel HEX text. The
// installer stops the programs that talk to the PIC, opens the SPI link (pulsing the PIC's reset)
// and hands the text to the PIC flasher (PicFlasher.h), which erases, writes and verifies it.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class PicInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
