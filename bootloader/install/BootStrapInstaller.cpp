/*
 * Installs the bootstrap through the shared boot-image steps, but first refuses to put an old
 * bootstrap onto an eMMC running HS400.
 */
#include "bootloader/install/BootStrapInstaller.h"

#include "CoreSystem/FileHandles.h"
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
    const CoreSystem::DeviceHandle modeFile(Platform::Open(kEmmcModePath, O_RDONLY));
    if (!modeFile) {
        return false;
    }
    char mode[16] = {};
    const size_t got = Platform::ReadAll(modeFile.get(), mode, sizeof mode);
    // True only when at least five bytes were read and they begin with "HS400"; a missing or
    // unreadable mode file counts as not HS400.
    return got >= 5 && std::memcmp(mode, "HS400", 5) == 0;
}

int BootStrapInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    Begin(kBootstrap, log);
    // The version is tested first, so the mode file is read only for versions at or below
    // kLastVersionWithoutHS400.
    if (entry.version <= kLastVersionWithoutHS400 && EmmcRunsHS400()) {
        log.WriteLine("Bootstrap: HS400 eMMC type, cannot downgrade bootstrap");
        return kDowngradeRefused;
    }
    return Program(kBootstrap, entry, stream, log);
}

}  // namespace Boot
