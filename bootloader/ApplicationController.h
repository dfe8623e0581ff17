#pragma once
// The bootloader's top-level object: owns the touch user interface and the installer manager,
// watches the shutdown-request input, and polls every 250 ms for an install package (the update
// package in the base folder, the device's autoload package on the USB stick, then any package
// on the stick for the user to choose). Once a package has been handled it shows the result and
// shuts the device down.

#include "bootloader/FileEntry.h"
#include "bootloader/install/InstallerManager.h"
#include "bootloader/ui/UIManager.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Boot {

class ApplicationController {
public:
    static constexpr uint64_t kShutdownInputRegister = 0xE605580C;
    static constexpr uint32_t kShutdownInputMask = 0x800;

    ApplicationController();
    ApplicationController(uint64_t inputRegister, uint32_t inputMask);
    // Stops the watch thread and waits for it before the rest goes.
    virtual ~ApplicationController();
    ApplicationController(const ApplicationController&) = delete;
    ApplicationController& operator=(const ApplicationController&) = delete;

    // The run loop: returns 0, and only after it has asked the device to shut down.
    int Run();

    // The watch thread's body: debounces the shutdown input into the shutdown flag.
    static void WatchShutdownInput(ApplicationController* controller);

    // "update.ov1" in the base folder ("/fs/etfs/update.ov1" by default).
    static std::string GetUpdatePackagePath();
    // The device's part number in decimal followed by "-autoload".
    static std::string GetAutoloadName();
    // The autoload name followed by ".ov1" on the USB stick.
    static std::string GetAutoloadPackagePath();
    // "installed.ov1" in the base folder: which component of each type is installed.
    static std::string GetInstalledStatePath();

    UIManager& GetUIManager() { return ui_; }
    InstallerManager& GetInstallerManager() { return installer_; }

    // The waiting screen is shown once per process; tests that run several controllers in one
    // process start each with it not shown.
    static void ResetForTest();

private:
    // One pass of the poll; true once a package was handled (the device is shut down then).
    bool PollOnce();
    // Installs the one entry at once (the update or the autoload package).
    void DirectInstall(const FileEntry& entry);
    // Logs the status, shows the result screen (the reboot countdown) and shuts the device down.
    void ShowResult();
    std::vector<FileEntry> ListStick() const;
    // The watch thread's waits; false once the controller is going away.
    bool WatchDelay();

    UIManager ui_;
    InstallerManager installer_;
    std::thread watchThread_;
    std::atomic<bool> shutdownFlag_{false};
    std::atomic<bool> stopWatching_{false};
    uint64_t inputRegister_;
    uint32_t inputMask_;

    static std::atomic<bool> waitScreenShown;
};

}  // namespace Boot
