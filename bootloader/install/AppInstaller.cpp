/*
 * Replaces the application component in stages: remove the old tree, extract the package under the
 * base folder, and recreate the script and temp folders empty. Folders that keep data are only
 * created when missing, then ownership, modes and a sync finish the job. Each stage writes to the
 * shared log and returns a status as soon as a step fails. A late failure can therefore leave the
 * old application folder already removed.
 */
#include "bootloader/install/AppInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/Utilities.h"

namespace Boot {

// Returns kInstallCorruptedArchive only when extraction fails; every other failed step gives
// kInstallFailed.
int AppInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    using CoreSystem::Utilities;

    ReportStart("Begin Application Update");
    log.WriteLine("-- Begin Application Update --");
    if (!TakesDataType(entry, log, "Application")) {
        return kInstallFailed;
    }
    log.WriteLine("-- Application Full Update --");

    const std::string app = InstallFolders::App();
    log.WriteLine("Application: Remove old Application directory");
    if (!RemoveOldTree(app, "Application")) {
        return kInstallFailed;
    }

    log.WriteLine("Application: Begin extracting Application tar file");
    status_ = "Updating Application...";
    bool modesSet = false;
    // ExtractComponent may set modesSet; when it comes back true, the recursive mode change near
    // the end is skipped.
    if (!ExtractComponent(entry, stream, InstallFolders::Base(), app, "0777", modesSet)) {
        return kInstallCorruptedArchive;
    }

    log.WriteLine("Application: Create script and temp directories");
    for (const std::string& folder : {InstallFolders::Script(), InstallFolders::Temp()}) {
        if (!RemoveOldTree(folder, "Application") || !MakeFolder(folder, "Application")) {
            return kInstallFailed;
        }
    }

    log.WriteLine("Application: Creating nvdata/mhrs, nvdata/versions and root directories");
    for (const std::string& folder : {InstallFolders::NVData("mhrs/"), InstallFolders::NVData("versions/"),
                                      InstallFolders::System("root/")}) {
        // RealFolder is checked first. An existing folder keeps its contents, and only a missing
        // one is made.
        if (!RealFolder(folder, "Application") || (!Utilities::IsDirectory(folder) && !MakeFolder(folder, "Application"))) {
            return kInstallFailed;
        }
    }

    const std::string base = InstallFolders::Base();
    log.WriteLine("Application: Set " + base + " owner:group to root");
    ChangeOwnerTree(base);

    log.WriteLine("Application: Set Application directory Permissions 777");
    if (!modesSet) {
        ChangeModeTree(app, "0777");
    }
    if (!SyncWritten(app, "Application")) {
        return kInstallFailed;
    }
    log.WriteLine("-- Application Update Complete -- ");
    return kInstallSucceeded;
}

}  // namespace Boot
