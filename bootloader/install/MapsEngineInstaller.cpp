/*
 * Replaces the maps engine: it checks the data type, removes the old MapsEngine folder in the map
 * folder, unpacks the archive and sets modes, then syncs. The first failing step ends the install,
 * with kInstallFailed, or with kInstallCorruptedArchive when unpacking fails.
 */
#include "bootloader/install/MapsEngineInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

namespace Boot {

int MapsEngineInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin Maps Engine Update");
    log.WriteLine("-- Begin MapsEngine Update --");
    if (!TakesDataType(entry, log, "MapsEngine")) {
        return kInstallFailed;
    }
    log.WriteLine("-- MapsEngine Full Update --");

    log.WriteLine("MapsEngine: Remove old Map Engine directory");
    if (!RemoveOldTree(InstallFolders::Map("MapsEngine"), "MapsEngine")) {
        return kInstallFailed;
    }

    log.WriteLine("MapsEngine: Extract Maps Engine Files");
    status_ = "Updating Map Engine...";
    // The archive's paths are relative to the base folder, so it unpacks there and not into the
    // map folder.
    if (!ExtractComponent(entry, stream, InstallFolders::Base())) {
        return kInstallCorruptedArchive;
    }

    // Modes are set over the whole map folder, so the map data beside MapsEngine gets 0777 as
    // well.
    const std::string map = InstallFolders::Map();
    ChangeModeTree(map, "0777");
    if (!SyncWritten(map, "MapsEngine")) {
        return kInstallFailed;
    }
    log.WriteLine("-- MapsEngine Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
