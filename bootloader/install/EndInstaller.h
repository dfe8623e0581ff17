#pragma once
// Component type 12, the post-install step: marks the end of an install in the log.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class EndInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
