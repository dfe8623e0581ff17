#include "bootloader/install/PicInstaller.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"
#include "bootloader/install/PicFlasher.h"

#include "platform/Shell.h"

#include <string>

namespace Boot {

int PicInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    // The I/O interface programs talk to the PIC; their results do not matter (they may not run).
    Platform::System("slay io-interface-opt");
    Platform::System("slay io-interface-orv");
    ReportStart("Begin PIC Update");
    log.WriteLine("-- Begin PIC Update --");
    FirmwareImage image;
    if (!ReadImage(image, entry, stream,
                   {"PIC: Allocate buffer for PIC binary",
                    "PIC: Could not read the whole PIC binary from the package, nothing programmed",
                    "PIC: Good PIC file crc", "PIC"},
                   log)) {
        return kInstallFailed;
    }

    // The descriptor stays open after the install, as the flasher's chip select stays mapped.
    const int descriptor = PicSpiOpen();
    if (descriptor <= 0) {
        log.WriteLine("PIC: I/O driver is not running");
        return kInstallFailed;
    }
    log.WriteLine("PIC: Programming PIC");
    ReportHalfway(entry, "Updating PIC...");
    const int status = PicUpdateFirmware(descriptor, reinterpret_cast<const char*>(image.Bytes().data()), image.Size());
    log.WriteLine("PicStatus is " + std::to_string(status));
    if (status != 1 && !PicFailureReason().empty()) {
        log.WriteLine("PIC: " + PicFailureReason());
    }
    log.WriteLine("-- PIC Update Complete --");
    return status == 1 ? kInstallSucceeded : kInstallFailed;
}

}  // namespace Boot
