#pragma once
// Base of the install tests: a fresh simulated M2 device with its factory identity, the USB stick
// and base folders, packages made in-process with the builder's writer, and a user interface that
// records progress and answers the password prompt.

#include "bootloader/install/InstallerManager.h"
#include "tests/support/M2DeviceTest.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RecordingUI.h"
#include "tools/ov1pack/PackageWriter.h"

#include <sys/stat.h>

#include <filesystem>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace InstallTests {

using TestSupport::RandomBytes;
using TestSupport::RecordingUI;

// One component of a test package: its data, or a host folder packed as tar.gz.
struct Component {
    int type;
    int version = 1;
    unsigned dataType = 0;
    std::string data;    // the bytes (e.g. a tar.gz from TarGz), unless folder is set
    std::string folder;  // device path of a folder below "/.host/" to pack
};

class InstallTest : public TestSupport::M2DeviceTest {
public:
    // What the loading screen would show and the password it answers with.
    RecordingUI ui;

protected:
    void SetUp() override;
    void TearDown() override;

    // The device's identity; call before the first manager is made.
    void SetIdentity(uint32_t partNumber, uint32_t serialNumber);

    Ov1Pack::PackageWriter NewWriter(const std::vector<Component>& components, int family = 1) const;
    // Writes the package at a device path (its folder is made) and returns the path.
    std::string WritePackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath = "/mnt/stick/test.ov1");
    std::string WritePackage(const std::vector<Component>& components, const std::string& devicePath = "/mnt/stick/test.ov1");

    // A fresh installer manager (as at program start) installing the package.
    int Install(const std::string& devicePath);
    // For the run loop's direct install in the program's own controller: the simulated device,
    // with the touch driver's node that start-up would make, and a controller as at program start.
    void PrepareRunLoop();
    // One boot of the controller: the update package is installed at once, the result screen
    // counts down and the device is told to shut down. Returns the install's status.
    int BootController();
    Boot::InstallerManager& Manager();

    // The install log's lines without their CR LF (a text ending in a lone LF stays in its line).
    std::vector<std::string> LogLines() const;
    std::string LastLogLine() const;

    // Mode bits (07777) of a device path, without following a last link; -1 when missing.
    int Mode(const std::string& devicePath) const;
    // Every entry below a device folder, relative to it: files with their content, folders as
    // "/", links as "-> target".
    std::map<std::string, std::string> TreeOf(const std::string& deviceFolder) const;

    static const char* kBase;
    static const char* kStatePath;

private:
    std::unique_ptr<Boot::InstallerManager> manager_;
    bool hardwareReady_ = false;
};

}  // namespace InstallTests
