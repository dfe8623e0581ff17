#pragma once
// Component type 11: the maps engine, a tar.gz of paths relative to the base folder. Only
// "MapsEngine" in the map folder is replaced; the map data beside it stays.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class MapsEngineInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
};

}  // namespace Boot
