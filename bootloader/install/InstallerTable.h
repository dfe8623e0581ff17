#pragma once
// Which installer each component type gets (InstallerTable.cpp holds the table).

#include "bootloader/install/ComponentInstallerBase.h"

#include <memory>

namespace Boot {

struct InstallerChoice {
    enum class Kind {
        Install,   // run the installer
        PassOver,  // go on with the next component: no log line, no record
        Unknown,   // stop the install with kInstallUnknownType
    };
    Kind kind = Kind::Unknown;
    std::unique_ptr<ComponentInstallerBase> installer;  // Kind::Install only
    bool cleanUpBeforeIpl = false;                      // run InstallerManager::CleanUpBeforeIpl first
};

// A new installer for a component of the type, or what to do instead.
InstallerChoice ChooseInstaller(int type);
// Whether components of the type are passed over (Kind::PassOver).
bool IsPassedOver(int type);

}  // namespace Boot
