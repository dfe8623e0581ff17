/*
 * Installs a whole file system. The base folder is cleaned except for the root, script and temp
 * system folders, and the archive is extracted into it. Permissions are then applied from any
 * manifests found, and the script, temp, nvdata and root folders are made before success is
 * logged.
 */
#include "bootloader/install/FileSystemInstaller.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"

#include <sys/stat.h>

namespace Boot {

int FileSystemInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{

    if (!TakesDataType(entry, log, "File System")) {
        return kInstallUnknownType;
    }
    const std::vector<std::string> keep = {InstallFolders::System("root"), InstallFolders::System("script"),
                                           InstallFolders::System("temp")};
    CleanFileSystem(log, &keep);
    // A failed extraction returns at once, so no permissions are applied and no folders are made.
    if (!ExtractFileSystem(entry, stream, log)) {
        return kInstallCorruptedArchive;
    }

    std::vector<std::string> manifests;
    if (FindManifests(manifests)) {
        ApplyManifestPermissions(manifests, log);
    }
    // These folders are made after extraction, so they exist even when the archive holds none of
    // them.
    for (const std::string& folder : {InstallFolders::Script(), InstallFolders::Temp(), InstallFolders::NVData("mhrs/"),
                                      InstallFolders::NVData("versions/"), InstallFolders::System("root/")}) {
        MakeFolder(folder, "File System");
    }
    log.WriteLine("-- File System Update Complete -- ");
    return kInstallSucceeded;
}

bool FileSystemInstaller::ExtractFileSystem(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    for (const char* folder : {"/bin", "/usr", "/usr/lib"}) {
        Platform::DeviceFiles::MakeFolder(folder, 0777);
    }
    log.WriteLine("File System: Extracting tar file");
    status_ = "Updating File System...";
    return ExtractComponent(entry, stream, InstallFolders::Base());
}

}  // namespace Boot
