// Where the controller looks for install packages and keeps the installed-state file.

#include "ApplicationController.h"

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/USBUtilities.h"
#include "CoreSystem/Utilities.h"

#include <cstdio>

namespace Boot {

namespace {

const char kPackageExtension[] = ".ov1";

}  // namespace

std::string ApplicationController::GetUpdatePackagePath()
{
    std::string name = std::string("update") + kPackageExtension;
    return CoreSystem::Utilities::GetUpdatePath(name);
}

std::string ApplicationController::GetAutoloadName()
{
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(CoreSystem::Hardware::Manager::GetPartNumber()));
    return std::string(number) + "-autoload";
}

std::string ApplicationController::GetAutoloadPackagePath()
{
    std::string name = GetAutoloadName() + kPackageExtension;
    return CoreSystem::USBUtilities::GetUSBStickPath(name);
}

std::string ApplicationController::GetInstalledStatePath()
{
    std::string name = std::string("installed") + kPackageExtension;
    return CoreSystem::Utilities::GetSystemPath(name);
}

}  // namespace Boot
