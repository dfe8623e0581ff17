#include "bootloader/install/BootImageInstaller.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "platform/Devices.h"

#include <fcntl.h>

#include <cstdint>

namespace Boot {

void BootImageInstaller::Begin(const Kind& kind, InstallLog& log) const
{
    const std::string name = kind.name;
    ReportStart("Begin " + name + " Update");
    log.WriteLine("-- Begin " + name + " Update --");
}

int BootImageInstaller::Program(const Kind& kind, const InstallPackageEntry& entry, std::istream& stream,
                                InstallLog& log) const
{
    const std::string name = kind.name;
    log.WriteLine(name + ": Allocate buffer for " + name + " binary");
    FirmwareImage image;
    if (!image.Read(stream, entry)) {
        log.WriteLine(name + ": Could not read the whole image from the package, nothing programmed");
        return kInstallFailed;
    }
    log.WriteLine(name + ": Good " + kind.fileName + " file crc");

    int descriptor = Platform::Open(kDriverPath, O_RDWR);
    if (descriptor < 0) {
        log.WriteLine(name + ": iplctl driver is not running");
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

    ReportHalfway(entry, "Updating " + name + "...");
    log.WriteLine(name + ": Programming QSPI-NOR");
    // A call that hands nothing back reads as a failure.
    int32_t status = -1;
    result = Platform::Devctl(descriptor, static_cast<int>(kind.programCommand), &status, sizeof status, nullptr);
    Platform::Close(descriptor);
    if (result != 0) {
        log.WriteLine(name + ": iplctl driver refused programming (error " + std::to_string(result) + ")");
    }
    log.WriteLine("-- " + name + " Update Complete -- Status " + std::to_string(status));
    return result == 0 && status == 0 ? kInstallSucceeded : kInstallFailed;
}

}  // namespace Boot
