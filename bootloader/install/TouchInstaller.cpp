#include "bootloader/install/TouchInstaller.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "platform/Devices.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>

namespace Boot {

int TouchInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin Touch Update");
    log.WriteLine("-- Begin Touch Update --");
    log.WriteLine("Touch: Allocate buffer for firmware");
    FirmwareImage image;
    if (!image.Read(stream, entry)) {
        log.WriteLine("Touch: Could not read the whole firmware from the package, nothing programmed");
        return kInstallFailed;
    }
    log.WriteLine("Touch: Good touch firmware file crc");

    int atmel = Platform::Open(kAtmelPath, O_RDWR);
    if (atmel > 0) {
        int status = InstallAtmel(atmel, entry, image, log);
        Platform::Close(atmel);
        return status;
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
    char path[kTunePathBufferSize] = {};
    std::strncpy(path, kTuneFilePath, sizeof path - 1);
    int result = Platform::Devctl(descriptor, static_cast<int>(kLoadAtmelTune), path, sizeof path, nullptr);
    return result == 0 ? kInstallSucceeded : kInstallFailed;
}

int TouchInstaller::InstallUico(const InstallPackageEntry& entry, FirmwareImage& image, InstallLog& log) const
{
    int descriptor = Platform::Open(kUicoPath, O_RDWR);
    if (descriptor <= 0) {
        log.WriteLine("Touch: driver is not running");
        return kInstallFailed;
    }
    size_t refused = 0;
    int result = image.SendChunks(descriptor, refused);
    if (result != 0) {
        Platform::Close(descriptor);
        log.WriteLine("Touch: driver refused chunk " + std::to_string(refused + 1) + " of " +
                      std::to_string(image.ChunkCount()) + " (error " + std::to_string(result) +
                      "), nothing programmed");
        return kInstallFailed;
    }
    ReportHalfway(entry, "Updating UICO Touch...");
    log.WriteLine("Touch: Programming UICO tune");
    // A call that hands nothing back reads as a failure.
    int32_t status = -1;
    result = Platform::Devctl(descriptor, static_cast<int>(kProgramUicoTune), &status, sizeof status, nullptr);
    Platform::Close(descriptor);
    if (result != 0) {
        log.WriteLine("Touch: driver refused programming (error " + std::to_string(result) + ")");
    }
    log.WriteLine("-- Touch Update Complete -- Status " + std::to_string(status));
    return result == 0 && status == 0 ? kInstallSucceeded : kInstallFailed;
}

}  // namespace Boot
