#pragma once
// A whole file system in one tar.gz of paths relative to the base folder: everything under the
// base folder goes first, but for what the device must keep (see CleanFileSystem) and "root",
// "script" and "temp". No component type selects it.

#include "bootloader/install/ComponentInstallerBase.h"

namespace Boot {

class FileSystemInstaller : public ComponentInstallerBase {
public:
    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;
    // Makes "/bin", "/usr" and "/usr/lib" when missing and extracts the archive into the base
    // folder. True when every entry was written.
    bool ExtractFileSystem(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log);
};

}  // namespace Boot
