// Power-off (M2, E2) and reset (iMX35) by register access and, on M2, the power-management chip.

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/HardwareManagerWords.h"
#include "CoreSystem/SystemLogCode.h"

#include "CoreSystem/ScopedLock.h"
#include "platform/Devices.h"
#include "platform/PhysicalMemory.h"
#include "platform/SystemLog.h"

#include <fcntl.h>
#include <sys/uio.h>

namespace CoreSystem {
namespace Hardware {

namespace {

constexpr uint64_t kM2PowerGpio = 0xE6050008;  // GPIO bank 0, output data
constexpr uint32_t kM2PowerBit = 0x00000100;
constexpr uint64_t kE2PowerGpio = 0xE6055008;  // GPIO bank 5, output data
constexpr uint32_t kE2PowerBit = 0x00200000;
constexpr uint64_t kIMX35WatchdogControl = 0x53FDC000;

// The power-management chip of M2 on its I2C bus.
constexpr const char* kPmicBus = "/dev/i2c6";
constexpr uint32_t kPmicAddress = 0x5A;
constexpr int kI2cSendCommand = static_cast<int>(0x80100505u);
constexpr uint32_t kI2cAddress7Bit = 2;

// The header of an I2C send: slave address and its format, byte count, stop at the end.
struct I2cSendHeader {
    uint32_t address;
    uint32_t format;
    uint32_t length;
    uint32_t stop;
};
static_assert(sizeof(I2cSendHeader) == 16, "the I2C send header is 16 bytes");

void Log(const char* text) { Platform::Slogf(kSystemLogCode, kSystemLogSeverity, "%s", text); }

void WritePmicRegister(int bus, uint8_t reg, uint8_t value, const char* doneText)
{
    I2cSendHeader header{kPmicAddress, kI2cAddress7Bit, 2, 1};
    iovec parts[3] = {{&header, sizeof header}, {&reg, 1}, {&value, 1}};
    if (Platform::Devctlv(bus, kI2cSendCommand, 3, 0, parts, nullptr, nullptr) == 0) {
        Log(doneText);
    } else {
        Platform::Slogf(kSystemLogCode, kSystemLogSeverity,
                        "HardwareManager: M2 PMIC i2c_write failed: reg = %x data = %x", static_cast<unsigned>(reg),
                        static_cast<unsigned>(value));
    }
}

// One read-modify-write of a 32-bit output register. A register that cannot be mapped is left
// alone rather than written through a failed mapping.
void ClearBits(uint64_t address, uint32_t mask)
{
    uintptr_t io = Platform::MmapDeviceIo(4, address);
    if (io == Platform::kMapDeviceFailed) {
        return;
    }
    Platform::Out32(io, Platform::In32(io) & ~mask);
    Platform::MunmapDeviceIo(io, 4);
}

}  // namespace

void Manager::Shutdown()
{
    ScopedLock lock(&shutdownMutex);
    switch (GetDeviceFamily()) {
    case eDeviceFamilyM2: {
        Log("HardwareManager: Shutdown M2");
        {
            const DeviceHandle bus(Platform::Open(kPmicBus, O_RDWR));
            WritePmicRegister(bus.get(), 0x11, 0x69, "HardwareManager: M2 PMIC Watchdog Enabled");
            WritePmicRegister(bus.get(), 0x13, 0x01, "HardwareManager: M2 PMIC Watchdog Timer Reset");
        }
        ClearBits(kM2PowerGpio, kM2PowerBit);
        break;
    }
    case eDeviceFamilyE2:
        Log("HardwareManager: Shutdown E2");
        ClearBits(kE2PowerGpio, kE2PowerBit);
        break;
    case eDeviceFamilyiMX35: {
        Log("HardwareManager: Shutdown iMX35");
        uintptr_t io = Platform::MmapDeviceIo(4, kIMX35WatchdogControl);
        if (io != Platform::kMapDeviceFailed) {
            Platform::Out16(io, 0);
            Platform::MunmapDeviceIo(io, 4);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace Hardware
}  // namespace CoreSystem
