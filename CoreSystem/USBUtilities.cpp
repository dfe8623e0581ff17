/*
 * Builds paths on USB storage and drives the port registers. Stick paths go under /mnt/stick/, and
 * on M2 or E2 hardware the mount path picks /fs/usb0/ or /fs/usb1/. EnableUSBPort maps each port's
 * control and power registers, and GetBusNumber reads a bus number from a file under /tmp.
 */
#include "CoreSystem/USBUtilities.h"

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/PhysicalMemory.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace CoreSystem {

std::string USBUtilities::GetUSBStickPath(std::string& name)
{
    return "/mnt/stick/" + Utilities::StripLeadingSlashes(name);
}

std::string USBUtilities::GetUSBMountPath(std::string& name)
{
    if (!Hardware::Manager::IsM2OrE2()) {
        return GetUSBStickPath(name);
    }
    static const std::string first = "/fs/usb0/";
    static const std::string second = "/fs/usb1/";
    static const std::string indicator = "/fs/usb0/mapid.bin";
    // When /fs/usb0/ exists and holds mapid.bin, the name goes under /fs/usb1/. Otherwise it goes
    // under /fs/usb0/, even when that folder is missing.
    const std::string& folder = Platform::DeviceFiles::Exists(first) && Platform::DeviceFiles::Exists(indicator) ? second : first;
    return folder + Utilities::StripLeadingSlashes(name);
}

void USBUtilities::EnableUSBPort(int port, bool enable)
{
    if (port != 0 && port != 1) {
        std::cerr << "This hardware doesn't have USB port " << port << "." << std::endl;
        return;
    }
    // Each register is mapped four bytes wide. If either mapping fails, no register is written.
    uintptr_t control = Platform::MmapDeviceIo(4, kControlRegister[port]);
    uintptr_t power = Platform::MmapDeviceIo(4, kPowerRegister[port]);
    if (control == Platform::kMapDeviceFailed || power == Platform::kMapDeviceFailed) {
        return;
    }
    // Sets bit 0x10 of the control register. Bit 0x1000 of the power register is then set or
    // cleared by read-modify-write, which keeps its other bits.
    Platform::Out32(control, Platform::In32(control) | 0x10u);
    uint32_t value = Platform::In32(power);
    Platform::Out32(power, enable ? (value | 0x1000u) : (value & ~0x1000u));
    Platform::MunmapDeviceIo(control, 4);
    Platform::MunmapDeviceIo(power, 4);
}

int USBUtilities::GetBusNumber(const std::string& first, const std::string& second)
{
    StreamHandle file(Platform::DeviceFiles::OpenStream("//tmp//USB_" + first + "_" + second + ".txt", "r"));
    if (!file) {
        return -1;
    }
    // The first line (without its line end).
    std::string line;
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get())) {
        line += static_cast<char>(c);
    }
    std::string::size_type key = line.find("busno=");
    if (key == std::string::npos) {
        return -1;  // no bus number recorded on the line
    }
    // Parses the decimal digits after the six characters of "busno=": "busno=3 x" gives 3, and no
    // digits give 0.
    return static_cast<int>(std::strtoul(line.c_str() + key + 6, nullptr, 10));
}

}  // namespace CoreSystem
