#pragma once
// The bootloader's top-level object. So far it holds only the paths where install packages and
// the installed-state file are looked for; the controller itself (its UI manager, installer
// manager, watch thread and run loop) comes later.

#include <string>

namespace Boot {

class ApplicationController {
public:
    // "update.ov1" in the base folder ("/fs/etfs/update.ov1" by default).
    static std::string GetUpdatePackagePath();
    // The device's part number in decimal followed by "-autoload".
    static std::string GetAutoloadName();
    // The autoload name followed by ".ov1" on the USB stick.
    static std::string GetAutoloadPackagePath();
    // "installed.ov1" in the base folder: which component of each type is installed.
    static std::string GetInstalledStatePath();
};

}  // namespace Boot
