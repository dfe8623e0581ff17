#pragma once
// Component type 4: the application tree, a tar.gz of paths relative to the base folder. The
// application folder is replaced, the script and temp folders emptied; "mhrs/" and "versions/"
// in the nvdata folder and "root/" keep what they hold.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class AppInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
