/*
 * Builds the fixture behind the install tests. SetUp adds the stick and base folders on top of the
 * M2 device fixture. Manager installs the core hardware on its first call, unless SetIdentity has
 * already marked it ready, and keeps one installer manager bound to the recording UI. Install
 * drops any earlier manager, so each install starts as at program start. Packages come from
 * Component lists, each one either packing a host folder or taking raw bytes. The other helpers
 * read results back: log lines from the stick's install.log, mode bits from lstat, and a map of
 * the tree below a device folder.
 */
#include "tests/install/InstallTest.h"

#include "CoreSystem/HardwareManager.h"
#include "bootloader/ApplicationController.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"
#include "platform/simulation/CoreHardware.h"
#include "tests/support/Deadline.h"
#include "tests/support/DeviceIdentity.h"
#include "tests/support/LogLines.h"
#include "tests/support/PackageFiles.h"
#include "tests/support/TreePicture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace InstallTests {

const char* InstallTest::kBase = "/fs/etfs/";
const char* InstallTest::kStatePath = "/fs/etfs/installed.ov1";

void InstallTest::SetUp()
{
    M2DeviceTest::SetUp();
    MakeFolder("/mnt/stick");
    MakeFolder(kBase);
}

void InstallTest::TearDown()
{
    // The manager is released before the device fixture tears down, so it never outlives the
    // simulated device it was made on.
    manager_.reset();
    M2DeviceTest::TearDown();
}

void InstallTest::SetIdentity(uint32_t partNumber, uint32_t serialNumber)
{
    ASSERT_NO_FATAL_FAILURE(TestSupport::SetDeviceIdentity(partNumber, serialNumber));
    // Marks the hardware ready, so that Manager() skips InstallCoreHardware once an identity has
    // been set.
    hardwareReady_ = true;
}

Ov1Pack::PackageWriter InstallTest::NewWriter(const std::vector<Component>& components, int family) const
{
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.SetHardwareFamily(family);
    for (const Component& c : components) {
        // A non-empty folder takes precedence: the folder is packed from its host path and data is
        // ignored.
        if (!c.folder.empty()) {
            writer.AddFolder(c.type, c.version, c.dataType, Host(c.folder));
        } else {
            writer.AddBytes(c.type, c.version, c.dataType, c.data);
        }
    }
    return writer;
}

std::string InstallTest::WritePackage(const Ov1Pack::PackageWriter& writer, const std::string& devicePath)
{
    EXPECT_TRUE(TestSupport::WritePackageFile(writer, devicePath));
    return devicePath;
}

std::string InstallTest::WritePackage(const std::vector<Component>& components, const std::string& devicePath)
{
    return WritePackage(NewWriter(components), devicePath);
}

Boot::InstallerManager& InstallTest::Manager()
{
    // The core hardware is installed at most once per test, and the manager is kept until Install
    // or TearDown resets it.
    if (!hardwareReady_) {
        Platform::InstallCoreHardware();
        hardwareReady_ = true;
    }
    if (!manager_) {
        manager_ = std::make_unique<Boot::InstallerManager>(&ui);
    }
    return *manager_;
}

int InstallTest::Install(const std::string& devicePath)
{
    // Resetting first puts every install on a new manager, even when one test installs several
    // packages.
    manager_.reset();
    TestSupport::StdoutCapture quiet;
    return Manager().InstallPackageFile(devicePath);
}

void InstallTest::PrepareRunLoop()
{
    Platform::InstallSimulatedDevice();
    Platform::CreateNode(Platform::InputDevices::kTouchNode);
    Boot::ApplicationController::ResetForTest();
}

int InstallTest::BootController()
{
    // The deadline spans the whole Run, so a boot that waits for a person fails the test instead
    // of hanging it.
    TestSupport::Deadline deadline("the boot to install the update package and shut down");
    TestSupport::StdoutCapture quiet;
    Boot::ApplicationController controller;
    EXPECT_EQ(controller.Run(), 0);
    return controller.GetUIManager().StatusCode();
}

std::vector<std::string> InstallTest::LogLines() const
{
    return TestSupport::SplitLogLines(ReadFile("/mnt/stick/install.log"));
}

std::string InstallTest::LastLogLine() const
{
    std::vector<std::string> lines = LogLines();
    // An empty or missing log gives an empty string.
    return lines.empty() ? std::string() : lines.back();
}

int InstallTest::Mode(const std::string& devicePath) const
{
    struct stat info;
    // lstat reads a link's own mode, not its target's; any failure, not only a missing path, gives
    // -1.
    if (::lstat(Host(devicePath).c_str(), &info) != 0) {
        return -1;
    }
    // Keeps only the permission, setuid, setgid and sticky bits; for example, a regular file with
    // st_mode 0100644 gives 0644.
    return static_cast<int>(info.st_mode & 07777);
}

std::map<std::string, std::string> InstallTest::TreeOf(const std::string& deviceFolder) const
{
    std::map<std::string, std::string> tree;
    const std::string top = Host(deviceFolder);
    std::error_code error;
    // symlink_status means a link to a folder, a file or a missing path all give an empty map; the
    // error_code keeps the call from throwing.
    if (!fs::is_directory(fs::symlink_status(top, error))) {
        return tree;
    }
    for (const auto& [name, entry] : TestSupport::TreePicture::Take(top)) {
        switch (entry.kind) {
        case 'l':
            tree[name] = "-> " + entry.content;
            break;
        case 'd':
            tree[name] = "/";
            break;
        case 'f':
            tree[name] = entry.content;
            break;
        // Any kind other than link, folder or file is recorded as "(special)".
        default:
            tree[name] = "(special)";
        }
    }
    return tree;
}

}  // namespace InstallTests
