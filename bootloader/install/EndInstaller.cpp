/*
 * Writes the post-install begin and complete lines to the log and succeeds without reading the
 * entry or the stream.
 */
#include "bootloader/install/EndInstaller.h"

#include "bootloader/install/InstallStatus.h"

namespace Boot {

int EndInstaller::InstallComponent(const InstallPackageEntry&, std::istream&, InstallLog& log)
{
    ReportStart("Begin PostInstall");
    log.WriteLine("-- Begin PostInstall --");
    log.WriteLine("-- PostInstall Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
