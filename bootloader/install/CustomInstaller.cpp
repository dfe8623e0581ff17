/*
 * Hands the whole install to InstallWithScript, reporting it as "Custom Install".
 */
#include "bootloader/install/CustomInstaller.h"

namespace Boot {

int CustomInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    return InstallWithScript(entry, stream, log, "Custom Install");
}

}  // namespace Boot
