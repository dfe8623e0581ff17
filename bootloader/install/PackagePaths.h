#pragma once
// Where install packages are looked for and where the installed-state file is kept. The install
// driver and the application controller both take their paths from here.

#include <string>

namespace Boot {
namespace PackagePaths {

// The extension of every install package and of the installed-state file.
constexpr const char* kExtension = ".ov1";

// Whether the device lists a file of that name (no folder) on the stick as a package: the name
// holds the extension, in this case, anywhere in it.
bool IsListedName(const std::string& name);

// "update.ov1": the update package's name in the base folder.
std::string UpdatePackageName();
// "update.ov1" in the base folder ("/fs/etfs/update.ov1" by default).
std::string UpdatePackage();
// The device's part number in decimal followed by "-autoload".
std::string AutoloadName();
// The autoload name followed by ".ov1" on the USB stick.
std::string AutoloadPackage();
// "installed.ov1" in the base folder: which component of each type is installed.
std::string InstalledState();

}  // namespace PackagePaths
}  // namespace Boot
