/*
 * Updates the Bluetooth module's firmware over its serial port. InstallComponent starts the port
 * drivers when their device nodes are missing, opens the USB port or else the SCIF one, leaves mux
 * mode and resets the module. It then compares the build in the reset banner with the package
 * entry's version. When the build differs or cannot be read, it reads and checks the DFU image and
 * sends the boot command. Inside a Link it turns even parity on, brings BCSP up, asks for DFU mode
 * and downloads the image body.
 */
#include "bootloader/install/BluetoothInstaller.h"

#include "bootloader/install/BcspLink.h"
#include "bootloader/install/BluetoothSerial.h"
#include "bootloader/install/DfuDownload.h"
#include "bootloader/install/DfuImage.h"
#include "bootloader/install/FirmwareImage.h"
#include "bootloader/install/InstallStatus.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/SerialDevice.h"
#include "platform/Shell.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace Boot {

const uint8_t BluetoothInstaller::kMuxExitFrame[22] = {0xBF, 0xFF, 0x00, 0x11, 'S', 'E', 'T', ' ', 'C', 'O', 'N',
                                                       'T',  'R',  'O',  'L',  ' ', 'M', 'U', 'X', ' ', '0', 0x00};
const char BluetoothInstaller::kResetCommand[11] = "\r\nRESET\r\n";
const char BluetoothInstaller::kBootCommand[11] = "\r\nBOOT 1\r\n";

namespace {

constexpr size_t kResetCommandLength = 10;  // its terminating NUL goes out too
constexpr size_t kBootCommandLength = 10;

// The BCSP link is closed, and the line's parity put back, on every way out once it was opened.
class Link {
public:
    // The descriptor is kept only so the destructor can turn parity off, which it does before
    // BcspClose frees the slots.
    explicit Link(int descriptor) : descriptor_(descriptor) { BcspOpen(descriptor); }
    ~Link()
    {
        BluetoothSetParity(descriptor_, false);
        BcspClose();
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

private:
    int descriptor_;
};

// Clears the enable bit with a read-modify-write of one 32-bit word, then waits Delay(1500). When
// the register cannot be mapped, only a message is printed and the install goes on without the
// wait.
void DriveM2EnableLine()
{
    uintptr_t io = Platform::MmapDeviceIo(4, BluetoothInstaller::kM2EnableRegister);
    if (io == Platform::kMapDeviceFailed) {
        std::cout << "Bluetooth: GPIO map failed" << std::endl;
        return;
    }
    Platform::Out32(io, Platform::In32(io) & ~BluetoothInstaller::kM2EnableBit);
    Platform::MunmapDeviceIo(io, 4);
    Platform::Delay(1500);
}

}  // namespace

bool BluetoothInstaller::BannerBuild(const char* banner, size_t length, long long& build)
{
    // Works on a copy so the caller's bytes stay as read; the copy carries its own terminator, so
    // strtoll never reads past length.
    std::string text(banner, length);
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    std::string::size_type at = text.find("build ");
    if (at == std::string::npos) {
        return false;
    }
    // Six is the length of "build ", and a sign or blank right after it gives false: "v2 build
    // 1234\r\n" yields 1234, while "build -5" yields nothing.
    const char* digits = text.c_str() + at + 6;
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    // strtoll sets errno only on failure, so it is cleared first; ERANGE means the digits exceed
    // the range of long long.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(digits, &end, 10);
    if (errno == ERANGE) {
        return false;
    }
    build = value;
    return true;
}

int BluetoothInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    ReportStart("Begin Bluetooth Update");
    log.WriteLine("-- Begin Bluetooth Update --");

    // The drivers of both ports; their results do not matter (a port without a module stays absent).
    if (!Platform::DeviceFiles::Exists(kUsbPort)) {
        Platform::System("devc-serusb");
    }
    if (!Platform::DeviceFiles::Exists(kScifPort)) {
        Platform::System("devc-serscif -b115200 -I4096 -O4096 scifb1");
        Platform::System(std::string("waitfor ") + kScifPort);
    }
    if (CoreSystem::Hardware::Manager::IsM2()) {
        DriveM2EnableLine();
    }

    // The USB port wins when both exist; when neither does, descriptor stays -1 and the install
    // fails.
    const char* path = nullptr;
    if (Platform::DeviceFiles::Exists(kUsbPort)) {
        path = kUsbPort;
    } else if (Platform::DeviceFiles::Exists(kScifPort)) {
        path = kScifPort;
    }
    int descriptor = -1;
    if (path) {
        log.WriteLine(std::string("Opening Bluetooth device ") + path + ".");
        descriptor = BluetoothOpenSerial(path);
    }
    if (descriptor < 0) {
        log.WriteLine("Error opening Bluetooth device.  Aborting.");
        return kInstallFailed;
    }
    // The port is closed on every way out of the install.
    const CoreSystem::DeviceHandle port(descriptor);

    BluetoothSetParity(descriptor, false);
    // sizeof covers the whole 22-byte frame; a short write ends the install.
    if (BluetoothWriteAll(descriptor, kMuxExitFrame, sizeof kMuxExitFrame) < sizeof kMuxExitFrame) {
        log.WriteLine("Failed to exit mux mode.  Aborting.");
        return kInstallFailed;
    }
    log.WriteLine("Success to exiting mux mode.");

    // Discards both received and unsent data, so the banner read later holds only bytes that
    // arrived after this point.
    Platform::Tcflush(descriptor, TCIOFLUSH);
    log.WriteLine("Resetting Bluetooth device.");
    if (BluetoothWriteAll(descriptor, kResetCommand, kResetCommandLength) < kResetCommandLength) {
        log.WriteLine("Failed to send reset command.  Aborting.");
        return kInstallFailed;
    }

    // After three seconds the port turns non-blocking, so the single read below returns at once
    // with whatever banner bytes arrived, up to 1024. A failing fcntl ends the install without a
    // log line.
    Platform::SleepSeconds(3);
    const int flags = Platform::Fcntl(descriptor, F_GETFL);
    if (flags < 0 || Platform::Fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        return kInstallFailed;
    }
    // The banner as read, with room for its terminator.
    char banner[kBannerSize + 1] = {};
    const ssize_t got = Platform::Read(descriptor, banner, kBannerSize);
    // Zero bytes, or a failed read, is taken as no module on this hardware: the install succeeds
    // after a five-second pause.
    if (got <= 0) {
        if (ui_) {
            ui_->Progress(100, "No Wt32i Chip in this Hardware");
        }
        log.WriteLine("Bluetooth firmware is already updated. Skipping installation.");
        Platform::SleepSeconds(5);
        return kInstallSucceeded;
    }
    long long build = 0;
    const bool known = BannerBuild(banner, static_cast<size_t>(got), build);
    log.WriteLine("Bluetooth device version = " + (known ? std::to_string(build) : std::string("unknown")) +
                  ". Update version = " + std::to_string(entry.version));
    // An unknown build never matches, so the firmware is sent; only a known build equal to the
    // entry version skips the update.
    if (known && build == entry.version) {
        log.WriteLine("Bluetooth firmware is already updated. Skipping installation.");
        return kInstallSucceeded;
    }

    FirmwareImage image;
    if (!ReadImage(image, entry, stream,
                   {"", "Bluetooth: Could not read the whole firmware from the package, nothing sent", "", "Bluetooth"},
                   log)) {
        return kInstallFailed;
    }
    // Also saved under kImagePath with mode 0666; failing to save ends the install before the
    // module is touched.
    if (!image.WriteFile(kImagePath, 0666)) {
        log.WriteLine("Bluetooth: Could not write " + std::string(kImagePath));
        return kInstallFailed;
    }
    // The module is sent the copy that was checked, not what the file holds by then.
    size_t bodyLength = 0;
    std::string fault;
    // bodyLength comes back as the count of leading image bytes that DfuDownload sends. An image
    // that fails the check returns kInstallInvalidFile with the checker's reason logged.
    if (!CheckDfuImage(image.Bytes().data(), image.Size(), bodyLength, false, &fault)) {
        log.WriteLine("DFU file error.  Aborting.");
        log.WriteLine("DFU: " + fault);
        return kInstallInvalidFile;
    }

    if (BluetoothWriteAll(descriptor, kBootCommand, kBootCommandLength) < kBootCommandLength) {
        log.WriteLine("Failed to write to bluetooth device.  Aborting.");
        return kInstallFailed;
    }
    log.WriteLine("Write 'BOOT 1' successful to bluetooth device.");

    // Even parity goes on before Link opens BCSP. Link is declared after the port handle, so it is
    // destroyed first and turns parity off while the descriptor is still open.
    BluetoothSetParity(descriptor, true);
    Link link(descriptor);
    BcspLinkUp();
    // Status 1 means the configuration response arrived; 0 (no answer) and -2 (no slots) both fail
    // the install.
    if (BcspLinkStatus() != 1) {
        log.WriteLine("Timeout while connecting to device.");
        return kInstallFailed;
    }
    // A refused DFU-mode request is only printed; the install goes on to the download.
    if (DfuEnterMode() != 0) {
        std::cout << "Could not put device into DFU mode" << std::endl;
    }
    Platform::Clock::SleepMilliseconds(200);
    // The module restarts in its loader: the link comes up anew.
    BcspLinkUp();
    if (DfuDownload(image.Bytes().data(), bodyLength) != 0) {
        log.WriteLine("DFU upgrade error.");
        return kInstallFailed;
    }
    std::cout << "Device updated successfully." << std::endl;
    if (ui_) {
        // Progress is base_ plus the entry's size times scale_, cut to an int: base_ 40, size 2000
        // and scale_ 0.01 give 60.
        ui_->Progress(static_cast<int>(base_ + static_cast<float>(entry.size) * scale_), "End Bluetooth Update");
    }
    log.WriteLine("-- Bluetooth Update Complete --");
    return kInstallSucceeded;
}

}  // namespace Boot
