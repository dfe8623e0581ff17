#pragma once
// Component type 5: the configuration tree, a tar.gz of paths relative to the base folder that
// brings "config/" with it. Modes come from the component manifests when there are any.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class ConfigurationInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
