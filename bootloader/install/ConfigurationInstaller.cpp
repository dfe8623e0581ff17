#include "bootloader/install/ConfigurationInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

namespace Boot {

int ConfigurationInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin Configuration Update");
    log.WriteLine("-- Begin Configuration Update --");
    if (!TakesDataType(entry, log, "Configuration")) {
        return kInstallFailed;
    }
    log.WriteLine("-- Configuration Full Update --");

    const std::string config = InstallFolders::Config();
    log.WriteLine("Configuration: Removing old configuration directory");
    if (!RemoveOldTree(config, "Configuration")) {
        return kInstallFailed;
    }

    log.WriteLine("Configuration: Begin extracting Configuration tar file");
    status_ = "Updating Configuration...";
    if (!ExtractComponent(entry, stream, InstallFolders::Base())) {
        return kInstallCorruptedArchive;
    }

    std::vector<std::string> manifests;
    if (FindManifests(manifests) && !ApplyManifestPermissions(manifests, log)) {
        return kInstallFailed;
    }
    // The manifests' files are synced one by one, but the rest of the tree and its folders only
    // by the tree's own sync: without it the record written next could claim a tree that a power
    // cut takes away.
    if (!SyncWritten(config, "Configuration")) {
        return kInstallFailed;
    }
    log.WriteLine("-- Configuration Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
