#pragma once
// Component type 1, the pre-install check: the base folder must be there before any tree is
// touched.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class BeginInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
