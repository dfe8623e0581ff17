#pragma once
// Component type 3: the operating-system tree, a tar.gz of paths relative to the OS folder. The old
// tree, the base folder's "install.sh" and "sync" and every component manifest go first.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class OSInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
