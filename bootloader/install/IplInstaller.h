#pragma once
// Component type 8: the IPL, programmed into the boot flash through "/dev/iplctl". The install
// driver clears parts of the base folder before it runs.

#include "bootloader/install/BootImageInstaller.h"

namespace Boot {

class IplInstaller : public BootImageInstaller {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
