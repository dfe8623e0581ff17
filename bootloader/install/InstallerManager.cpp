#include "bootloader/install/InstallerManager.h"

#include "bootloader/install/InstallFolders.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/InstallerTable.h"
#include "bootloader/install/PackagePaths.h"
#include "bootloader/install/PackageSettings.h"

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/USBUtilities.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace Boot {

namespace {

std::string StickFolder() { return CoreSystem::USBUtilities::GetUSBStickPath(""); }

}  // namespace

InstallerManager::InstallerManager(InstallUserInterface* ui) : ui_(ui), package_(PackagePaths::InstalledState())
{
    log_.Open(StickFolder());
}

int InstallerManager::InstallPackageFile(const std::string& path)
{
    // The log lives on the stick: one put in after start-up gets it now.
    log_.EnsureOpen(StickFolder());

    stateUnwritten_ = false;
    dataChanged_ = false;
    int status = CheckPackage(path);
    if (status == kInstallSucceeded) {
        status = InstallComponents();
    }
    if (status != kInstallSucceeded) {
        return status;
    }

    // The record comes first: success is only told once it is in place. The update package goes
    // only then too, so a power cut in between leaves the record, and a record that cannot be
    // written leaves the package for the next boot.
    if (!WriteState()) {
        stateUnwritten_ = true;
        return kInstallFailed;
    }
    log_.WriteLine("Installation successful");
    if (path == PackagePaths::UpdatePackage()) {
        RemoveUpdatePackage();
    }
    log_.Close();
    return kInstallSucceeded;
}

bool InstallerManager::WriteState()
{
    if (package_.WriteInstalledState()) {
        return true;
    }
    const std::string line = "Installed state not written to " + PackagePaths::InstalledState() + ": " +
                             std::strerror(errno != 0 ? errno : EIO);
    std::cout << "Bootloader: " << line << std::endl;
    log_.WriteLine(line);
    return false;
}

void InstallerManager::RemoveUpdatePackage()
{
    // remove() as the run loop has always used it: a plain file is unlinked, and an empty folder
    // that took the package's name goes too, so that a boot does not find it again.
    Platform::DeviceFiles::Remove(PackagePaths::UpdatePackage());
}

int InstallerManager::CheckPackage(const std::string& path)
{
    using CoreSystem::Hardware::Manager;

    const InstallPackageHeader& header = package_.Load(path);
    if (header.magic != InstallPackageHeader::kMagic) {
        log_.WriteLine("Failed to load install package");
        return kInstallInvalidFile;
    }
    log_.WriteLine("Loaded install package");

    if (header.hardwareFamily != Manager::GetHardwareFamily()) {
        log_.WriteLine("Package has invalid Hardware Family");
        return kInstallWrongHardware;
    }
    log_.WriteLine("Hardware Family is compatible");

    if (Manager::GetPartNumber() == 0) {
        log_.WriteLine("No part number");
        return kInstallNoPartNumber;
    }
    log_.WriteLine("Part number exists");

    if (Manager::GetSerialNumber() == 0) {
        log_.WriteLine("No serial number");
        return kInstallNoSerialNumber;
    }
    log_.WriteLine("Serial number exists");

    if (!package_.VerifySignature()) {
        log_.WriteLine("Invalid package signature");
        return kInstallInvalidFile;
    }
    log_.WriteLine("Valid package signature");

    if (header.flags & InstallPackageHeader::kFlagPassword) {
        log_.WriteLine("Install package is password protected");
        std::string password = ui_ ? ui_->GetInput() : std::string();
        if (!package_.CheckEncryptedField(password, header.passwordBlock, sizeof header.passwordBlock)) {
            log_.WriteLine("Password rejected");
            return kInstallPasswordRejected;
        }
        log_.WriteLine("Password accepted");
    } else {
        log_.WriteLine("Install package is not password protected");
    }

    if (header.flags & InstallPackageHeader::kFlagPartNumberLock) {
        log_.WriteLine("Install package is part number locked");
        if (!package_.CheckEncryptedField(PackageSettings::LockPartNumber(), header.partNumberBlock,
                                          sizeof header.partNumberBlock)) {
            log_.WriteLine("Part number does not match hardware");
            return kInstallPartNumberLocked;
        }
        log_.WriteLine("Part number matches hardware");
    }

    if (!package_.VerifyComponentData(ui_)) {
        log_.WriteLine("Invalid component data");
        return kInstallInvalidFile;
    }
    log_.WriteLine("Valid component data");
    return kInstallSucceeded;
}

int InstallerManager::InstallComponents()
{
    // Progress shares come from the low 32 bits of the sizes, as the format keeps them. Only the
    // components that are installed share the bar: one passed over would leave its share unfilled
    // and the bar short of 100 at the end.
    uint32_t total = 0;
    for (const InstallPackageEntry& entry : package_.Entries()) {
        if (!IsPassedOver(entry.type)) {
            total += static_cast<uint32_t>(entry.size);
        }
    }
    float base = 0.0f;

    const int32_t count = package_.Header().count;
    for (int32_t i = 0; i < count; ++i) {
        std::istream* stream = nullptr;
        InstallPackageEntry entry;
        if (!package_.GetComponent(i, stream, entry) || !stream) {
            log_.WriteLine("Failed to load component from install package");
            return kInstallFailed;
        }

        InstallerChoice choice = ChooseInstaller(entry.type);
        if (choice.kind == InstallerChoice::Kind::PassOver) {
            continue;
        }
        if (choice.kind == InstallerChoice::Kind::Unknown) {
            log_.WriteLine("Install: Error: " + std::to_string(kInstallUnknownType) +
                           " Unrecognized Component Type: " + std::to_string(entry.type));
            return kInstallUnknownType;
        }
        // The record of what this component replaces goes before anything of it changes, and comes
        // back once it is whole: a failure in between leaves no record of files that are not.
        const bool forgotten = package_.ForgetInstalled(entry.type);
        if (forgotten && !WriteState()) {
            stateUnwritten_ = true;
            return kInstallFailed;
        }
        if (choice.cleanUpBeforeIpl) {
            CleanUpBeforeIpl();
        }

        float share = total == 0 ? 0.0f : static_cast<float>((entry.size * 100) / total);
        float scale = entry.size == 0 ? 0.0f : share / static_cast<float>(entry.size);

        log_.WriteLine("Install: Component Type: " + std::to_string(entry.type));
        int status = choice.installer->Install(ui_, entry, *stream, base, scale, &log_);
        log_.WriteLine("Install Result: Component " + std::to_string(entry.type) + " status " +
                       std::to_string(status));
        dataChanged_ = choice.installer->DataChangedSinceCheck();
        choice.installer.reset();
        package_.RecordInstalled(entry.type, entry.version);
        base += share;
        if (status != kInstallSucceeded) {
            return status;
        }
        if (forgotten && !WriteState()) {
            stateUnwritten_ = true;
            return kInstallFailed;
        }
    }
    return kInstallSucceeded;
}

void InstallerManager::CleanUpBeforeIpl()
{
    using CoreSystem::Utilities;

    // Whole folders go through the tree removal: no path of the device reaches a shell.
    for (const std::string& folder : {InstallFolders::NVData(), InstallFolders::System("root/"),
                                      InstallFolders::Script(), InstallFolders::Temp()}) {
        if (Utilities::IsDirectory(folder)) {
            ComponentInstallerBase::RemoveTree(folder);
        }
    }
    for (const std::string& file :
         {InstallFolders::System("ProductionTest"), InstallFolders::System("DvTest"), PackagePaths::InstalledState()}) {
        if (Utilities::CheckAccess(file, 3)) {
            Utilities::RemoveFile(file);
        }
    }
}

}  // namespace Boot
