// The controller's package paths: the install library's, so that the run loop and the install
// driver always agree on them.

#include "bootloader/ApplicationController.h"

#include "bootloader/install/PackagePaths.h"

namespace Boot {

std::string ApplicationController::GetUpdatePackagePath() { return PackagePaths::UpdatePackage(); }

std::string ApplicationController::GetAutoloadName() { return PackagePaths::AutoloadName(); }

std::string ApplicationController::GetAutoloadPackagePath() { return PackagePaths::AutoloadPackage(); }

std::string ApplicationController::GetInstalledStatePath() { return PackagePaths::InstalledState(); }

}  // namespace Boot
