#pragma once
// Component type 15: a component that installs itself with its own "install.sh" (see
// ComponentInstallerBase::InstallWithScript).

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class CustomInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
