// The reboot into the loader: on M2 and E2 a loader request in the boot-data region and a reset
// by the RCLK watchdog, on iMX35 the loader selected in the reset controller and a reset.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/CRC32.h"
#include "CoreSystem/DeviceMemoryFlags.h"
#include "CoreSystem/ScopedLock.h"
#include "CoreSystem/SystemLogCode.h"
#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceRoot.h"
#include "platform/PhysicalMemory.h"
#include "platform/Shell.h"
#include "platform/SystemLog.h"

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

namespace CoreSystem {
namespace Hardware {

namespace {

constexpr uint64_t kLoaderGpio = 0xE6051008;  // GPIO bank 1, output data
constexpr uint32_t kLoaderGpioBit = 0x00000002;

// Clock module-stop registers: bit 2 of each gives the watchdog its clock.
constexpr uint64_t kModuleStopRegisters[] = {0xE6150120, 0xE6150140};
constexpr uint32_t kModuleStopBit = 0x00000004;

// Reset controller: a watchdog overflow resets the SoC.
constexpr uint64_t kWatchdogResetControl = 0xE6160054;
constexpr uint32_t kWatchdogResetEnable = 0xA55A0002;

// RCLK watchdog timer, each value with its register's password in the upper half. The counter
// starts at 0xFFFF, so the watchdog overflows at once when control A starts it.
constexpr uint64_t kRclkControlB = 0xE6020008;
constexpr uint64_t kRclkCounter = 0xE6020000;
constexpr uint64_t kRclkControlA = 0xE6020004;
constexpr uint32_t kRclkControlBValue = 0xA5A53FFF;
constexpr uint32_t kRclkCounterValue = 0x5A5AFFFF;
constexpr uint32_t kRclkStart = 0xA5A5A588;

// Boot-data words of the loader request; words 3 to 18 belong to the boot code and are kept.
constexpr size_t kRequestWord = 2;
constexpr size_t kCheckWord = 19;
constexpr uint32_t kLoaderRequest = 1;

// i.MX35 clock controller: reset control and source register.
constexpr const char* kIMX35ResetControl = "0x53f80018";

void Log(const char* text) { Platform::Slogf(kSystemLogCode, kSystemLogSeverity, "%s", text); }

// Register mappings made during the sequence and released together at its end, in the order
// they were made. A register that cannot be mapped is left alone and the sequence goes on.
class RegisterMappings {
public:
    RegisterMappings() = default;
    RegisterMappings(const RegisterMappings&) = delete;
    RegisterMappings& operator=(const RegisterMappings&) = delete;
    ~RegisterMappings()
    {
        for (uintptr_t io : mapped_) {
            Platform::MunmapDeviceIo(io, 4);
        }
    }

    void Write(uint64_t address, uint32_t value)
    {
        uintptr_t io = Map(address);
        if (io != Platform::kMapDeviceFailed) {
            Platform::Out32(io, value);
        }
    }

    void ClearBits(uint64_t address, uint32_t mask)
    {
        uintptr_t io = Map(address);
        if (io != Platform::kMapDeviceFailed) {
            Platform::Out32(io, Platform::In32(io) & ~mask);
        }
    }

private:
    uintptr_t Map(uint64_t address)
    {
        uintptr_t io = Platform::MmapDeviceIo(4, address);
        if (io != Platform::kMapDeviceFailed) {
            mapped_.push_back(io);
        }
        return io;
    }

    std::vector<uintptr_t> mapped_;
};

// Leaves the loader request for the boot code: magic, count 19, request word, and the check
// value over the first 19 words so that the region passes the boot-data check. The region is
// mapped for reading too, since the check value covers the words the boot code left. Returns
// the mapping (released by the caller), or null when the region cannot be mapped.
void* WriteLoaderRequest()
{
    void* mapped = Platform::MmapDeviceMemory(nullptr, Manager::kBootDataSize, PROT_READ | PROT_WRITE | kNoCache, 0,
                                              Manager::kBootDataAddress);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    volatile uint32_t* words = static_cast<volatile uint32_t*>(mapped);
    words[0] = Manager::kBootDataMagic;
    words[1] = Manager::kBootDataMaxCount;
    words[kRequestWord] = kLoaderRequest;

    uint32_t checked[kCheckWord];
    for (size_t i = 0; i < kCheckWord; ++i) {
        checked[i] = words[i];
    }
    uint8_t bytes[sizeof checked];
    std::memcpy(bytes, checked, sizeof checked);
    CRC32 crc;
    words[kCheckWord] = crc.Compute(crc.StartValue(), bytes, sizeof bytes);
    return mapped;
}

// Characters that the shell takes literally in a word.
bool IsPlainShellWord(const std::string& text)
{
    for (char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Manager::ShutdownToLoader()
{
    ScopedLock lock(&loaderMutex);
    switch (GetDeviceFamily()) {
    case eDeviceFamilyM2:
    case eDeviceFamilyE2: {
        NotifyCoProcessorApplication();

        uintptr_t gpio = Platform::MmapDeviceIo(4, kLoaderGpio);
        if (gpio != Platform::kMapDeviceFailed) {
            Platform::Out32(gpio, Platform::In32(gpio) & ~kLoaderGpioBit);
        }
        Platform::Delay(250);

        // One line for both SoCs: they run the same sequence.
        Log("HardwareManager: ShutdownToLoader M2");
        void* bootDataRegion = WriteLoaderRequest();
        {
            RegisterMappings registers;
            for (uint64_t address : kModuleStopRegisters) {
                registers.ClearBits(address, kModuleStopBit);
            }
            registers.Write(kWatchdogResetControl, kWatchdogResetEnable);
            registers.Write(kRclkControlB, kRclkControlBValue);
            registers.Write(kRclkCounter, kRclkCounterValue);
            registers.Write(kRclkControlA, kRclkStart);

            // Should the SoC still run: the boot-data region first, then the registers in
            // the order they were mapped, and the GPIO last.
            if (bootDataRegion) {
                Platform::MunmapDeviceMemory(bootDataRegion, kBootDataSize);
            }
        }
        if (gpio != Platform::kMapDeviceFailed) {
            Platform::MunmapDeviceIo(gpio, 4);
        }
        break;
    }
    case eDeviceFamilyiMX35: {
        Log("HardwareManager: ShutdownToLoader iMX35");
        Platform::SyncFileSystems();
        // The awk script of the installed application turns the register's value into the one
        // that selects the loader; out32 writes it back. The default path needs no quoting and
        // stays as the script's installers know it; any other is quoted.
        std::string name = "bootToLoader.awk";
        std::string script = Utilities::GetAppPath(name);
        if (!IsPlainShellWord(script)) {
            script = Utilities::QuoteShellArgument(script);
        }
        std::string command = std::string("out32 ") + kIMX35ResetControl + " `in32 " + kIMX35ResetControl +
                              " | awk -f " + script + "`";
        Platform::System(command);
        Shutdown();
        break;
    }
    default:
        break;
    }
}

}  // namespace Hardware
}  // namespace CoreSystem
