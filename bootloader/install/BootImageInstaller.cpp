/*
 * Carries out the steps shared by boot images of a given Kind. Begin reports the start. Program
 * reads the image with texts naming the kind, then passes it to ProgramThroughDriver with the
 * driver path and the kind's program command, returning that result.
 */
#include "bootloader/install/BootImageInstaller.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

namespace Boot {

void BootImageInstaller::Begin(const Kind& kind, InstallLog& log) const
{
    const std::string name = kind.name;
    ReportStart("Begin " + name + " Update");
    log.WriteLine("-- Begin " + name + " Update --");
}

int BootImageInstaller::Program(const Kind& kind, const InstallPackageEntry& entry, std::istream& stream,
                                InstallLog& log)
{
    const std::string name = kind.name;
    FirmwareImage image;
    // A failed read returns kInstallFailed before the driver is opened.
    if (!ReadImage(image, entry, stream,
                   {name + ": Allocate buffer for " + name + " binary",
                    name + ": Could not read the whole image from the package, nothing programmed",
                    name + ": Good " + kind.fileName + " file crc", name},
                   log)) {
        return kInstallFailed;
    }
    return ProgramThroughDriver({kDriverPath, false, kind.programCommand, name + ": iplctl driver",
                                 "Updating " + name + "...", name + ": Programming QSPI-NOR",
                                 "-- " + name + " Update Complete -- Status "},
                                entry, image, log);
}

}  // namespace Boot
