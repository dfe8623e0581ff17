#pragma once
// What the bootstrap and IPL installers share: the component's image is handed to the boot-flash
// driver "/dev/iplctl" chunk by chunk and then programmed into the boot flash (QSPI-NOR) with the
// installer's own program command, on one open of the node.

#include "bootloader/install/ComponentInstallerBase.h"

#include <string>

namespace Boot {

class BootImageInstaller : public ComponentInstallerBase {
public:
    static constexpr const char* kDriverPath = "/dev/iplctl";

    // One kind of boot image: every step's text names it ("Bootstrap: Programming QSPI-NOR",
    // "-- Begin IPL Update --"), and the driver programs it with its own command.
    struct Kind {
        const char* name;      // "Bootstrap", "IPL"
        const char* fileName;  // the image in the CRC line: "Bootstrap: Good BootStrap file crc"
        unsigned programCommand;
    };

protected:
    // The first progress report and log line.
    void Begin(const Kind& kind, InstallLog& log) const;
    // Reads the image, hands it over and programs it. 1 when the driver took every chunk and
    // programmed the image with status 0; 0 otherwise: an image that could not be read whole is
    // never handed over (nor one whose CRC-32 is not the one checked: 301), a refused chunk stops
    // the image before it is programmed, and a refused or failed programming is a failed install.
    int Program(const Kind& kind, const InstallPackageEntry& entry, std::istream& stream, InstallLog& log);
};

}  // namespace Boot
