#pragma once
// Component type 6: firmware for the Bluetooth module on the serial line, as a DFU file. The
// installer finds the module's port, takes the module out of its multiplexing mode, resets it and
// reads its build number from the banner; when the package carries another build it checks the
// file, switches the module into its loader, brings up the BCSP link and downloads the firmware.

#include "bootloader/install/ComponentInstallerBase.h"

#include <cstddef>
#include <cstdint>

namespace Boot {

class BluetoothInstaller : public ComponentInstallerBase {
public:
    static constexpr const char* kUsbPort = "/dev/serusb1";
    static constexpr const char* kScifPort = "/dev/ser1";
    static constexpr const char* kImagePath = "/tmp/bluetooth.dfu";
    // GPIO port 1 output data, bit 1: driven low on M2 hardware before the port is opened.
    static constexpr uint64_t kM2EnableRegister = 0xE6051008;
    static constexpr uint32_t kM2EnableBit = 1u << 1;
    static constexpr size_t kBannerSize = 1024;

    static const uint8_t kMuxExitFrame[22];
    // "\r\nRESET\r\n" with its terminating NUL, and "\r\nBOOT 1\r\n".
    static const char kResetCommand[11];
    static const char kBootCommand[11];

    int InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log) override;

    // The build number after the first "build " of the banner (NULs in it read as blanks); false
    // when there is none.
    static bool BannerBuild(const char* banner, size_t length, long long& build);
};

}  // namespace Boot
