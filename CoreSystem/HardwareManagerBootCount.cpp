// The boot counter kept in "bootCount.bin" of the base folder, and the per-boot identifier.

#include "HardwareManager.h"

#include "Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace CoreSystem {
namespace Hardware {

namespace {

std::string BootCountPath()
{
    std::string name = "bootCount.bin";
    return Utilities::GetSystemPath(name);
}

// Writes the whole file and syncs it; false on any failure.
bool WriteSynced(const std::string& path, const void* data, size_t length)
{
    int descriptor = ::open(Platform::MapPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0) {
        return false;
    }
    bool written = ::write(descriptor, data, length) == static_cast<ssize_t>(length);
    written = ::fsync(descriptor) == 0 && written;
    return ::close(descriptor) == 0 && written;
}

void SyncFolder(const std::string& path)
{
    int descriptor = ::open(Platform::MapPath(Utilities::GetDirName(path)).c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

int Manager::ReadBootCount()
{
    if (bootCount != 0) {
        return bootCount;
    }
    std::FILE* file = std::fopen(Platform::MapPath(BootCountPath()).c_str(), "rb");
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
    // write or a power cut leaves the old count in place.
    const std::string path = BootCountPath();
    const std::string fresh = path + ".new";
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(bootCount) + 1u);
    if (WriteSynced(fresh, &next, sizeof next) &&
        ::rename(Platform::MapPath(fresh).c_str(), Platform::MapPath(path).c_str()) == 0) {
        bootCount = next;
    } else {
        ::unlink(Platform::MapPath(fresh).c_str());
    }
    Utilities::SyncFile(path.c_str());
    SyncFolder(path);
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
