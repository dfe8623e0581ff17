#pragma once
// A simulated physical address space behind the program's register and memory calls
// (ThreadCtl, mmap_device_io, in32/out32/out16, mmap_device_memory). Memory reads as zero until
// a test gives it initial values; register writes are logged; a register can have a read hook
// (an input pin that a test drives) and a mapping can be made to fail.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct RegisterWrite {
    uint64_t address;
    uint32_t value;
    int width;  // 8, 16 or 32 bits
};

class PhysicalMemory {
public:
    static void SetWord(uint64_t address, uint32_t value);
    static uint32_t GetWord(uint64_t address);
    static void SetBytes(uint64_t address, const void* data, size_t length);
    static std::vector<uint8_t> GetBytes(uint64_t address, size_t length);

    // Every read of the 32-bit register at the address gives the hook's value.
    static void SetReadHook(uint64_t address, std::function<uint32_t()> hook);
    // Called with the new value after every register write at the address (a circuit that
    // reacts to an output pin). Several circuits can watch one register (one bit each, say):
    // every hook of the address is called, in the order they were added. Returns the hook's
    // number for RemoveWriteHook.
    static int AddWriteHook(uint64_t address, std::function<void(uint32_t)> hook);
    static void RemoveWriteHook(int hook);

    // Mappings that cover the address fail while set.
    static void FailMappingsAt(uint64_t address, bool fail);
    // ThreadCtl's I/O privilege request fails while set.
    static void FailIoPrivilege(bool fail);

    static std::vector<RegisterWrite> Writes();
    static void ClearWrites();
    // Mappings made with mmap_device_memory and not yet released.
    static int LiveMemoryMappings();

    static void Reset();

    // Sets register words from a text file in the device root, one "ADDRESS VALUE" pair a line
    // (decimal or 0x hex; '#' starts a comment): input pins held as the device starts. A missing
    // file sets nothing. False on a line that is not understood.
    static bool LoadPresets(const std::string& devicePath);
    static constexpr const char* kPresetsFile = "/.host/registers.txt";
};

// The QNX calls, in host form.
constexpr int kThreadCtlIoPrivilege = 1;  // _NTO_TCTL_IO
constexpr uintptr_t kMapDeviceFailed = ~static_cast<uintptr_t>(0);

int ThreadCtl(int command, void* data);
uintptr_t MmapDeviceIo(size_t length, uint64_t physical);
int MunmapDeviceIo(uintptr_t io, size_t length);
uint32_t In32(uintptr_t port);
void Out16(uintptr_t port, uint16_t value);
void Out32(uintptr_t port, uint32_t value);
// Returns MAP_FAILED on failure, as mmap_device_memory does.
void* MmapDeviceMemory(void* address, size_t length, int protection, int flags, uint64_t physical);
int MunmapDeviceMemory(void* address, size_t length);

}  // namespace Platform
