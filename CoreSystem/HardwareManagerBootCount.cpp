// The boot counter kept in "bootCount.bin" of the base folder, and the per-boot identifier.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace CoreSystem {
namespace Hardware {

namespace {

std::string BootCountPath()
{
    std::string name = "bootCount.bin";
    return Utilities::GetSystemPath(name);
}

}  // namespace

int Manager::ReadBootCount()
{
    if (bootCount != 0) {
        return bootCount;
    }
    std::FILE* file = Platform::DeviceFiles::OpenStream(BootCountPath(), "rb");
    if (file) {
        // A short file gives the bytes it has.
        size_t got = std::fread(&bootCount, 1, sizeof bootCount, file);
        (void)got;
        std::fclose(file);
    }
    return bootCount;
}

void Manager::IncrementBootCount()
{
    if (bootCount == 0) {
        ReadBootCount();
    }
    // The new count goes to a file of its own, synced, which then replaces the old one: a failed
    // write or a power cut leaves the old count in place. The count moves on only once the new
    // file, its name in the folder and the last sync are all on the flash.
    const std::string path = BootCountPath();
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(bootCount) + 1u);
    bool stored = Utilities::ReplaceFile(path, &next, sizeof next, 0666);
    int error = errno;
    // Earlier versions wrote the new count under the fixed name "bootCount.bin.new"; a file left
    // there by a write they did not finish is cleared.
    Platform::DeviceFiles::Unlink(path + ".new");
    if (Utilities::SyncFile(path.c_str()) != 0 && stored) {
        stored = false;
        error = errno;
    }
    if (stored) {
        bootCount = next;
    } else {
        std::cout << "HardwareManager: boot count " << next << " not stored: " << std::strerror(error) << std::endl;
    }
}

std::string Manager::GetBootId()
{
    // The host has no cycle counter of the device: the monotonic clock in nanoseconds stands in.
    uint64_t cycles = static_cast<uint64_t>(Platform::Clock::Monotonic().count());
    char text[32];
    std::snprintf(text, sizeof text, "%08X%016" PRIX64, static_cast<unsigned>(ReadBootCount()), cycles);
    return text;
}

}  // namespace Hardware
}  // namespace CoreSystem
