/*
 * Installs the IPL by running the shared boot-image steps, Begin and then Program, with the same
 * IPL kind record, and returns the status of Program.
 */
#include "bootloader/install/IplInstaller.h"

namespace Boot {

namespace {

constexpr unsigned kProgramIpl = 0x4004053E;

const BootImageInstaller::Kind kIpl{"IPL", "IPL", kProgramIpl};

}  // namespace

int IplInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    Begin(kIpl, log);
    return Program(kIpl, entry, stream, log);
}

}  // namespace Boot
