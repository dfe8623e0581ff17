// The firmware installers' shared steps: reading the image, and handing it to a driver that
// programs it.

#include "bootloader/install/ComponentInstallerBase.h"

#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/FileHandles.h"
#include "platform/Devices.h"

#include <fcntl.h>

#include <cstdint>

namespace Boot {

bool ComponentInstallerBase::ReadImage(FirmwareImage& image, const InstallPackageEntry& entry, std::istream& stream,
                                       const ImageTexts& texts, InstallLog& log)
{
    if (!texts.reading.empty()) {
        log.WriteLine(texts.reading);
    }
    // The outcome decides the log line. Unreadable writes the installer's unread text as given;
    // NotChecked marks the data as changed, so Install returns 301; only Read goes on to the read
    // text.
    switch (image.Read(stream, entry)) {
    case FirmwareImage::Outcome::Unreadable:
        log.WriteLine(texts.unread);
        return false;
    case FirmwareImage::Outcome::NotChecked:
        log.WriteLine(texts.what + ": Nothing programmed: " + DataNotAsChecked(image.ReadCrc(), entry.crc));
        return false;
    case FirmwareImage::Outcome::Read:
        break;
    }
    if (!texts.read.empty()) {
        log.WriteLine(texts.read);
    }
    return true;
}

int ComponentInstallerBase::ProgramThroughDriver(const DriverProgramming& driver, const InstallPackageEntry& entry,
                                                 FirmwareImage& image, InstallLog& log) const
{
    const int opened = Platform::Open(driver.path, O_RDWR);
    CoreSystem::DeviceHandle node(opened);
    // A failed open gives a negative descriptor. Descriptor 0 counts as no driver only when
    // zeroIsNotRunning is set.
    if (opened < 0 || (opened == 0 && driver.zeroIsNotRunning)) {
        log.WriteLine(driver.driver + " is not running");
        return kInstallFailed;
    }
    size_t refused = 0;
    // refused counts from zero, hence the +1 in the log: a refusal of the first chunk reads "chunk
    // 1 of N".
    int result = image.SendChunks(node.get(), refused);
    if (result != 0) {
        node.reset();
        log.WriteLine(driver.driver + " refused chunk " + std::to_string(refused + 1) + " of " +
                      std::to_string(image.ChunkCount()) + " (error " + std::to_string(result) +
                      "), nothing programmed");
        return kInstallFailed;
    }

    ReportHalfway(entry, driver.halfway);
    log.WriteLine(driver.programming);
    // A call that hands nothing back reads as a failure.
    int32_t status = -1;
    result = Platform::Devctl(node.get(), static_cast<int>(driver.programCommand), &status, sizeof status, nullptr);
    node.reset();
    if (result != 0) {
        log.WriteLine(driver.driver + " refused programming (error " + std::to_string(result) + ")");
    }
    log.WriteLine(driver.complete + std::to_string(status));
    // Success needs both a zero devctl result and a zero status from the driver.
    return result == 0 && status == 0 ? kInstallSucceeded : kInstallFailed;
}

}  // namespace Boot
