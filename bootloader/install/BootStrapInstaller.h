#pragma once
// Component type 2: the bootstrap, programmed into the boot flash through "/dev/iplctl". An older
// bootstrap is refused on a device whose eMMC runs in HS400 mode, which it cannot drive.

#include "bootloader/install/BootImageInstaller.h"

namespace Boot {

class BootStrapInstaller : public BootImageInstaller {
public:
    // Bootstraps with a version word up to this one (signed) do not support HS400 eMMC.
    static constexpr int32_t kLastVersionWithoutHS400 = 2910246;
    // The eMMC driver writes its bus mode here at start-up.
    static constexpr const char* kEmmcModePath = "/tmp/emmc.dat";
    // Returned for a bootstrap refused by the HS400 guard.
    static constexpr int kDowngradeRefused = 406;

    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;

    // True when the eMMC mode file can be read and begins with "HS400".
    static bool EmmcRunsHS400();
};

}  // namespace Boot
