#include "BootImageInstaller.h"

#include "FirmwareImage.h"
#include "InstallStatus.h"

#include "platform/Devices.h"

#include <fcntl.h>

#include <cstdint>

namespace Boot {

void BootImageInstaller::Begin(const Kind& kind, InstallLog& log) const
{
    ReportStart(kind.beginProgress);
    log.WriteLine(kind.beginLine);
}

int BootImageInstaller::Program(const Kind& kind, const InstallPackageEntry& entry, std::istream& stream,
                                InstallLog& log) const
{
    const std::string name = kind.name;
    log.WriteLine(kind.allocateLine);
    FirmwareImage image;
    if (!image.Read(stream, entry)) {
        log.WriteLine(name + ": Could not read the whole image from the package, nothing programmed");
        return kInstallFailed;
    }
    log.WriteLine(kind.goodCrcLine);

    int descriptor = Platform::Open(kDriverPath, O_RDWR);
    if (descriptor < 0) {
        log.WriteLine(kind.noDriverLine);
        return kInstallFailed;
    }
    size_t refused = 0;
    int result = image.SendChunks(descriptor, refused);
    if (result != 0) {
        Platform::Close(descriptor);
        log.WriteLine(name + ": iplctl driver refused chunk " + std::to_string(refused + 1) + " of " +
                      std::to_string(image.ChunkCount()) + " (error " + std::to_string(result) +
                      "), nothing programmed");
        return kInstallFailed;
    }

    if (ui_) {
        ui_->Progress(static_cast<int>(base_ + static_cast<float>(entry.size / 2) * scale_), kind.updatingProgress);
    }
    log.WriteLine(kind.programmingLine);
    // A call that hands nothing back reads as a failure.
    int32_t status = -1;
    result = Platform::Devctl(descriptor, static_cast<int>(kind.programCommand), &status, sizeof status, nullptr);
    Platform::Close(descriptor);
    if (result != 0) {
        log.WriteLine(name + ": iplctl driver refused programming (error " + std::to_string(result) + ")");
    }
    log.WriteLine(kind.completeLine + std::to_string(status));
    return result == 0 && status == 0 ? kInstallSucceeded : kInstallFailed;
}

}  // namespace Boot
