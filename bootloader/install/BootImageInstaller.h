#pragma once
// What the bootstrap and IPL installers share: the component's image is handed to the boot-flash
// driver "/dev/iplctl" chunk by chunk and then programmed into the boot flash (QSPI-NOR) with the
// installer's own program command, on one open of the node.

#include "ComponentInstallerBase.h"

#include <string>

namespace Boot {

class BootImageInstaller : public ComponentInstallerBase {
public:
    static constexpr const char* kDriverPath = "/dev/iplctl";

    // The texts and the program command of one kind of boot image.
    struct Kind {
        const char* name;               // "Bootstrap", "IPL": the start of every step line
        const char* beginProgress;      // "Begin Bootstrap Update"
        const char* beginLine;          // "-- Begin Bootstrap Update --"
        const char* allocateLine;       // "Bootstrap: Allocate buffer for Bootstrap binary"
        const char* goodCrcLine;        // "Bootstrap: Good BootStrap file crc"
        const char* noDriverLine;       // "Bootstrap: iplctl driver is not running"
        const char* updatingProgress;   // "Updating Bootstrap..."
        const char* programmingLine;    // "Bootstrap: Programming QSPI-NOR"
        const char* completeLine;       // "-- Bootstrap Update Complete -- Status ", then the status
        unsigned programCommand;
    };

protected:
    // The first progress report and log line.
    void Begin(const Kind& kind, InstallLog& log) const;
    // Reads the image, hands it over and programs it. 1 when the driver took every chunk and
    // programmed the image with status 0; 0 otherwise: an image that could not be read whole is
    // never handed over, a refused chunk stops the image before it is programmed, and a refused
    // or failed programming is a failed install.
    int Program(const Kind& kind, const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) const;
};

}  // namespace Boot
