#include "bootloader/install/K38Installer.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace Boot {

namespace {

const char* const kStoppedPrograms[] = {"ProductionTest", "dev-can-m2", "k38-spi", "io-interface-e2", "spi-master"};

// The folder of the image file, made when missing (a type 8 clean-up before this component
// removes it with the rest of the base folder's temp folder).
bool MakeImageFolder()
{
    const std::string image = K38Installer::kImagePath;
    const std::string folder = image.substr(0, image.find_last_of('/'));
    if (CoreSystem::Utilities::IsDirectory(folder)) {
        return true;
    }
    return Platform::DeviceFiles::MakeFolder(folder, 0777) == 0 || CoreSystem::Utilities::IsDirectory(folder);
}

// The SPI master units whose nodes stand now ("/dev/spi0" -> 0), in ascending order. False, with
// errno, when "/dev" cannot be listed.
bool RunningSpiUnits(std::vector<int>& units)
{
    std::vector<std::string> names;
    if (!CoreSystem::Utilities::ListDirectory("/dev", names, "spi", true)) {
        return false;
    }
    for (const std::string& name : names) {
        if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "spi") != 0) {
            continue;
        }
        bool digits = true;
        for (size_t i = 3; i < name.size(); ++i) {
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
        }
        if (digits) {
            units.push_back(std::stoi(name.substr(3)));
        }
    }
    std::sort(units.begin(), units.end());
    return true;
}

}  // namespace

int K38Installer::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    // Stopping the SPI master stops every unit it serves, the PIC's among them; the units other
    // than the co-processor's are started again below, so that a component after this one (the
    // PIC's, say) still finds its bus whatever the order of the package.
    // Without the list of units nothing is stopped: the units could not be started again.
    std::vector<int> spiUnits;
    if (!RunningSpiUnits(spiUnits)) {
        log.WriteLine(std::string("K38: Could not list the SPI master's units in /dev (") + std::strerror(errno) +
                      "), nothing stopped");
        return kInstallFailed;
    }
    for (const char* program : kStoppedPrograms) {
        CoreSystem::Utilities::RunSystemCommand(std::string("slay -f ") + program);
    }
    ReportStart("Begin K38 Update");
    log.WriteLine("-- Begin K38 Update --");
    FirmwareImage image;
    if (!ReadImage(image, entry, stream,
                   {"K38: Allocate buffer for K38 binary",
                    "K38: Could not read the whole K38 binary from the package, nothing written", "", "K38"},
                   log)) {
        return kInstallFailed;
    }
    // The K38 driver flashes whatever stands in the file once the co-processor is in its loader:
    // without the whole image in place the co-processor is not sent there.
    if (!MakeImageFolder() || !image.WriteFile(kImagePath, 0666)) {
        log.WriteLine("K38: Could not write K38 file to filesystem");
        return kInstallFailed;
    }
    log.WriteLine("K38: Finish writing K38 file to filesystem");

    if (ui_) {
        ui_->Progress(90, "Reboot K38 to its Bootloader");
    }
    CoreSystem::Utilities::RunSystemCommand("/fs/etfs/os/spi-master -u1 -d msiof channel=1");
    CoreSystem::Utilities::WaitFor(kSpiPath, 5);
    for (int unit : spiUnits) {
        if (unit != 1) {
            const std::string number = std::to_string(unit);
            CoreSystem::Utilities::RunSystemCommand("/fs/etfs/os/spi-master -u" + number + " -d msiof channel=" + number);
            CoreSystem::Utilities::WaitFor("/dev/spi" + number, 5);
        }
    }
    CoreSystem::Utilities::RunSystemCommand("/fs/etfs/os/k38-spi");
    CoreSystem::Utilities::WaitFor(kCanPath, 5);

    {
        const CoreSystem::DeviceHandle can(Platform::Open(kCanPath, O_RDWR));
        if (!can) {
            std::cout << "no file descriptor for CAN0 SPI" << std::endl;
        }
        unsigned char command = kRebootToLoaderByte;
        Platform::Devctl(can.get(), static_cast<int>(kRebootToLoader), &command, sizeof command, nullptr);
    }

    if (ui_) {
        ui_->Progress(100, "Reboot K38 to its Bootloader");
    }
    Platform::Clock::Sleep(std::chrono::seconds(1));
    return kInstallSucceeded;
}

}  // namespace Boot
