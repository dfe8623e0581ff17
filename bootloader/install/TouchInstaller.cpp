/*
 * Installs a touch component. The image is read from the package first. If the Atmel node opens,
 * the image is written to the tune file and one device command hands the driver that file's path.
 * Otherwise the base class programs the image through the UICO driver.
 */
#include "bootloader/install/TouchInstaller.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/FileHandles.h"
#include "platform/Devices.h"

#include <fcntl.h>

#include <cstring>

namespace Boot {

int TouchInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin Touch Update");
    log.WriteLine("-- Begin Touch Update --");
    FirmwareImage image;
    if (!ReadImage(image, entry, stream,
                   {"Touch: Allocate buffer for firmware",
                    "Touch: Could not read the whole firmware from the package, nothing programmed",
                    "Touch: Good touch firmware file crc", "Touch"},
                   log)) {
        // When the image could not be read whole, no device is opened and nothing is programmed.
        return kInstallFailed;
    }

    const int opened = Platform::Open(kAtmelPath, O_RDWR);
    const CoreSystem::DeviceHandle atmel(opened);
    // Only a positive descriptor counts as an Atmel controller; any other result sends the image
    // down the UICO path.
    if (opened > 0) {
        return InstallAtmel(atmel.get(), entry, image, log);
    }
    return InstallUico(entry, image, log);
}

int TouchInstaller::InstallAtmel(int descriptor, const InstallPackageEntry& entry, const FirmwareImage& image,
                                 InstallLog& log) const
{
    if (!image.WriteFile(kTuneFilePath, 0666)) {
        log.WriteLine("Touch: invalid tune file");
        return kInstallFailed;
    }
    ReportHalfway(entry, "Updating Atmel Touch...");
    log.WriteLine("Touch: Programming ATMEL tune");
    // The buffer is zero-filled and the copy leaves one byte spare, so the path is always
    // NUL-terminated and the rest of the 32 bytes stay NUL.
    char path[kTunePathBufferSize] = {};
    std::strncpy(path, kTuneFilePath, sizeof path - 1);
    int result = Platform::Devctl(descriptor, static_cast<int>(kLoadAtmelTune), path, sizeof path, nullptr);
    // Only a zero from the device command counts as success.
    return result == 0 ? kInstallSucceeded : kInstallFailed;
}

int TouchInstaller::InstallUico(const InstallPackageEntry& entry, FirmwareImage& image, InstallLog& log) const
{
    return ProgramThroughDriver({kUicoPath, true, kProgramUicoTune, "Touch: driver", "Updating UICO Touch...",
                                 "Touch: Programming UICO tune", "-- Touch Update Complete -- Status "},
                                entry, image, log);
}

}  // namespace Boot
