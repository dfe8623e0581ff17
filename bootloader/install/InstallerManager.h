#pragma once
// The install driver: installs one package, component after component, after running its checks
// in a fixed order (each with its own status and install-log line), asking the user for the
// password when the package has one. After a fully successful install it writes the
// installed-state file, then deletes the base folder's update package when that was the package
// installed, and closes the install log. The status it returns is what the result screen shows
// (InstallStatus.h).
//
// The installed-state file never claims a version whose files are not whole: before a component
// changes the device, the record the file holds for its type is taken out of the file, and it is
// written back (with the new version) once the component is installed. A record that cannot be written fails the install (status 0, its reason
// in the install log), so "Installation successful" stands only over a record that says so.

#include "bootloader/install/InstallLog.h"
#include "bootloader/install/InstallPackage.h"
#include "bootloader/install/InstallUserInterface.h"

#include <string>

namespace Boot {

class InstallerManager {
public:
    // ui: the loading screen's progress and keypad (may be null: no progress, an empty password).
    // Reads the installed-state file and opens the install log on the USB stick.
    explicit InstallerManager(InstallUserInterface* ui);
    InstallerManager(const InstallerManager&) = delete;
    InstallerManager& operator=(const InstallerManager&) = delete;

    // Installs the package at a device path and returns the status.
    int InstallPackageFile(const std::string& path);

    // The clean-up before an IPL image is installed: the nvdata, "root/", script and temp folders
    // of the base folder go, and so do "ProductionTest", "DvTest" and the installed-state file
    // (whose records stay in memory and are written again after a successful install).
    static void CleanUpBeforeIpl();

    // Deletes the base folder's update package; this is the one place that does. It goes at two
    // moments: here, after a fully successful install of that very file once its installed-state
    // record is written (without the record it stays for the next boot, so that one of the two is
    // always there), and in the run loop after a direct install that did not succeed, so that it
    // is not tried again on every boot (unless KeepsPackage). No result is reported.
    static void RemoveUpdatePackage();

    // True when the last install stopped because its installed-state record could not be written
    // (the flash full or failing): the package it came from is kept for the next boot.
    bool StateUnwritten() const { return stateUnwritten_; }
    // True when the last install stopped because a component's bytes, as its installer read them,
    // were not the bytes the package's check saw (status 301): the package changed while it was
    // installed, and is kept for the next boot, which checks it afresh.
    bool DataChanged() const { return dataChanged_; }
    // Whether the package of a failed install stays for the next boot (either of the two above).
    bool KeepsPackage() const { return stateUnwritten_ || dataChanged_; }

    InstallPackage& Package() { return package_; }
    InstallLog& Log() { return log_; }

private:
    // Loads the package and runs its checks in their order, each logging its outcome; the status
    // of the first that fails, or kInstallSucceeded when the package may be installed.
    int CheckPackage(const std::string& path);
    // Installs the checked package's components in their order, recording each one run; the
    // first status other than kInstallSucceeded ends the install.
    int InstallComponents();
    // Writes the installed-state file; when that fails, logs why and returns false.
    bool WriteState();

    InstallUserInterface* ui_;
    InstallPackage package_;
    InstallLog log_;
    bool stateUnwritten_ = false;
    bool dataChanged_ = false;
};

}  // namespace Boot
