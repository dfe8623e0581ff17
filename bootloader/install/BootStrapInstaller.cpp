#include "BootStrapInstaller.h"

#include "platform/Devices.h"

#include <fcntl.h>

#include <cstring>

namespace Boot {

namespace {

constexpr unsigned kProgramBootstrap = 0x4004053F;

const BootImageInstaller::Kind kBootstrap{"Bootstrap", "BootStrap", kProgramBootstrap};

}  // namespace

bool BootStrapInstaller::EmmcRunsHS400()
{
    int descriptor = Platform::Open(kEmmcModePath, O_RDONLY);
    if (descriptor < 0) {
        return false;
    }
    char mode[16] = {};
    size_t got = 0;
    while (got < sizeof mode) {
        ssize_t n = Platform::Read(descriptor, mode + got, sizeof mode - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    Platform::Close(descriptor);
    return got >= 5 && std::memcmp(mode, "HS400", 5) == 0;
}

int BootStrapInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    Begin(kBootstrap, log);
    if (entry.version <= kLastVersionWithoutHS400 && EmmcRunsHS400()) {
        log.WriteLine("Bootstrap: HS400 eMMC type, cannot downgrade bootstrap");
        return kDowngradeRefused;
    }
    return Program(kBootstrap, entry, stream, log);
}

}  // namespace Boot
