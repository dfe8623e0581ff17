#pragma once
// Where USB storage is mounted and how the USB ports are switched.

#include <string>

namespace CoreSystem {

class USBUtilities {
public:
    virtual ~USBUtilities() = default;

    // "/mnt/stick/" followed by the name, its leading slashes removed (in place).
    static std::string GetUSBStickPath(std::string& name);
    static std::string GetUSBStickPath(const char* name)
    {
        std::string copy = name;
        return GetUSBStickPath(copy);
    }
    // The folder of the USB mass-storage device followed by the name.
    static std::string GetUSBMountPath(std::string& name);
    // Switches the power of port 0 or 1.
    static void EnableUSBPort(int port, bool enable);
    // The bus number recorded for a USB device, or -1.
    static int GetBusNumber(const std::string& first, const std::string& second);

    // Port registers (physical addresses).
    static constexpr unsigned long kControlRegister[2] = {0xEE081004, 0xEE0C1004};
    static constexpr unsigned long kPowerRegister[2] = {0xEE081064, 0xEE0C1064};
};

}  // namespace CoreSystem
