/*
 * Replaces the operating-system tree. It checks the data type, removes and remakes the OS folder,
 * and deletes the base folder's install.sh and sync and the component manifests. It then unpacks
 * the archive into the OS folder, sets modes, and syncs. Any failing step stops the install with
 * its status.
 */
#include "bootloader/install/OSInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/Utilities.h"

namespace Boot {

int OSInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin OS Update");
    log.WriteLine("-- Begin OS Update --");
    if (!TakesDataType(entry, log, "OS")) {
        return kInstallFailed;
    }
    log.WriteLine("-- OS Full Update --");

    const std::string os = InstallFolders::OS();
    log.WriteLine("OS: Remove old OS directory");
    if (!RemoveOldTree(os, "OS")) {
        return kInstallFailed;
    }
    log.WriteLine("OS: Create OS directory");
    if (!MakeFolder(os, "OS")) {
        return kInstallFailed;
    }
    // These go before unpacking, so stale files of the previous OS do not survive when the new
    // archive leaves them out.
    CoreSystem::Utilities::RemoveFile(InstallFolders::System("install.sh"));
    CoreSystem::Utilities::RemoveFile(InstallFolders::System("sync"));
    RemoveManifests(log);

    log.WriteLine("OS: Extract OS tar file");
    status_ = "Updating OS...";
    bool modesSet = false;
    // modesSet comes back true when unpacking already applied 0777. Otherwise the whole tree is
    // walked afterwards to set it.
    if (!ExtractComponent(entry, stream, os, os, "0777", modesSet)) {
        return kInstallCorruptedArchive;
    }
    log.WriteLine("OS: Set OS directory Permissions 777");
    if (!modesSet) {
        ChangeModeTree(os, "0777");
    }
    if (!SyncWritten(os, "OS")) {
        return kInstallFailed;
    }
    log.WriteLine("-- OS Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
