#include "IplInstaller.h"

namespace Boot {

namespace {

constexpr unsigned kProgramIpl = 0x4004053E;

const BootImageInstaller::Kind& Texts()
{
    static const BootImageInstaller::Kind kind{
        "IPL",
        "Begin IPL Update",
        "-- Begin IPL Update --",
        "IPL: Allocate buffer for IPL binary",
        "IPL: Good IPL file crc",
        "IPL: iplctl driver is not running",
        "Updating IPL...",
        "IPL: Programming QSPI-NOR",
        "-- IPL Update Complete -- Status ",
        kProgramIpl,
    };
    return kind;
}

}  // namespace

int IplInstaller::InstallComponent(const InstallPackageEntry& entry, std::istream& stream, InstallLog& log)
{
    Begin(Texts(), log);
    return Program(Texts(), entry, stream, log);
}

}  // namespace Boot
