/*
 * Checks, before anything else is installed, that the install base folder exists as a directory.
 * It reports and logs the start, and fails the install when the folder is not there; the entry and
 * the stream are left unread.
 */
#include "bootloader/install/BeginInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/Utilities.h"

namespace Boot {

int BeginInstaller::InstallComponent(const InstallPackageEntry&, std::istream&, InstallLog& log)
{
    ReportStart("Begin PreInstall");
    log.WriteLine("-- Begin PreInstall --");
    const std::string base = InstallFolders::Base();
    log.WriteLine("PreInstall: Check " + base + " mount exists");
    if (CoreSystem::Utilities::IsDirectory(base)) {
        log.WriteLine("-- PreInstall Complete --");
        return kInstallSucceeded;
    }
    ReportStart("Error: " + base + " directory does not exist");
    log.WriteLine("Error: " + base + " mount point missing");
    return kInstallFailed;
}

}  // namespace Boot
