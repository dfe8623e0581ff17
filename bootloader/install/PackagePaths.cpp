/*
 * Builds the names and device paths of the update package, the USB autoload package and the
 * installed-state file, all sharing kExtension.
 */
#include "bootloader/install/PackagePaths.h"

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/USBUtilities.h"
#include "CoreSystem/Utilities.h"

#include <cstdio>

namespace Boot {
namespace PackagePaths {

bool IsListedName(const std::string& name)
{
    // The extension may stand anywhere in the name, not only at its end. The "." and ".." entries
    // are never listed.
    return name.find(kExtension) != std::string::npos && name != "." && name != "..";
}

std::string UpdatePackageName() { return std::string("update") + kExtension; }

std::string UpdatePackage()
{
    std::string name = UpdatePackageName();
    return CoreSystem::Utilities::GetUpdatePath(name);
}

std::string AutoloadName()
{
    char number[16];
    // The part number is written as unsigned decimal. For example, part 1234 gives
    // "1234-autoload".
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(CoreSystem::Hardware::Manager::GetPartNumber()));
    return std::string(number) + "-autoload";
}

std::string AutoloadPackage()
{
    std::string name = AutoloadName() + kExtension;
    return CoreSystem::USBUtilities::GetUSBStickPath(name);
}

std::string InstalledState()
{
    std::string name = std::string("installed") + kExtension;
    return CoreSystem::Utilities::GetSystemPath(name);
}

}  // namespace PackagePaths
}  // namespace Boot
