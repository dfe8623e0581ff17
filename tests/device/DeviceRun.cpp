/*
 * Runs the bootloader program as a child process over a device tree held in a host folder.
 * PrepareDevice makes the flash and stick folders and saves factory data with optional key=value
 * changes; WritePackage builds a package from an app folder and optional firmware and writes it at
 * a device path. Boot writes the person's input script, starts the program under timeout with
 * environment variables that point at the tree, the script, the frames folder and the result file,
 * and captures all its output. Result, InstallLog and Output then read what that boot left, so
 * they are called after Boot.
 */
#include "tests/device/DeviceRun.h"

#include "platform/simulation/FactoryData.h"
#include "tests/support/HostProgram.h"
#include "tests/support/PackageFiles.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace DeviceTests {

namespace {

// How long one boot may take in real time, and the status timeout(1) ends it with then.
constexpr int kBootSeconds = 60;
constexpr int kTimedOut = 124;

// Each text is wrapped in single quotes for sh, and an embedded quote becomes '\'' (close, escaped
// quote, reopen): it's gives 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

void DeviceRun::SetUp()
{
    DeviceTest::SetUp();
}

void DeviceRun::PrepareDevice(const std::string& factoryChanges)
{
    MakeFolder("/fs/etfs");
    MakeFolder("/mnt/stick");
    Platform::FactoryData data;
    // The changes are split on whitespace and each word at its first '=': "a=b=c" sets a to "b=c",
    // and an empty string saves the defaults unchanged.
    std::istringstream changes(factoryChanges);
    std::string change;
    while (changes >> change) {
        std::string::size_type equals = change.find('=');
        std::string error;
        // A word without '=' fails the test and leaves the helper before anything is saved.
        ASSERT_NE(equals, std::string::npos) << change;
        ASSERT_TRUE(data.Set(change.substr(0, equals), change.substr(equals + 1), error)) << error;
    }
    std::string error;
    ASSERT_TRUE(data.Save(error)) << error;
}

void DeviceRun::WritePackage(const std::string& devicePath, const PackageContents& contents,
                             const PackageFirmware& firmware)
{
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.SetHardwareFamily(contents.family);
    if (!contents.password.empty()) {
        writer.SetPassword(contents.password);
    }
    if (!contents.lock.empty()) {
        writer.SetPartNumberLock(contents.lock);
    }
    // The app folder lies beside the root under the test's name; it is cleared first so nothing
    // left from an earlier run is packed, and removed once the package is written.
    std::string folder = Root() + "/../" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                         "-package";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/app");
    std::ofstream(folder + "/app/" + contents.appFile) << contents.appText;
    writer.AddBytes(1, 1, 0, "");
    writer.AddFolder(4, 0x20003, 0, folder);
    // Firmware components are added only when their image is not empty; the Bluetooth one carries
    // its build number where the others carry a fixed value.
    if (!firmware.k38Image.empty()) {
        writer.AddBytes(17, 0x30001, 0, firmware.k38Image);
    }
    if (!firmware.picImage.empty()) {
        writer.AddBytes(7, 0x10002, 0, firmware.picImage);
    }
    if (!firmware.bluetoothImage.empty()) {
        writer.AddBytes(6, firmware.bluetoothBuild, 0, firmware.bluetoothImage);
    }
    writer.AddBytes(12, 1, 0, "");
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, devicePath));
    std::filesystem::remove_all(folder);
}

int DeviceRun::Boot(const std::string& script)
{
    std::string scriptPath = Host("/.host/person.txt");
    std::filesystem::create_directories(std::filesystem::path(scriptPath).parent_path());
    std::ofstream(scriptPath) << script;
    // A scale set in the caller's environment passes through; unset or empty gives 20.
    const char* scale = std::getenv("DEVICE_TIME_SCALE");
    std::string outputPath = Host("/.host/boot.log");
    std::string program;
    for (const std::string& word : TestSupport::BuildProgram(BOOTLOADER_PROGRAM)) {
        program += (program.empty() ? "" : " ") + Quote(word);
    }
    // The old record is removed so a boot that writes none reads as "(no result)" and not as the
    // previous boot's result.
    std::filesystem::remove(ResultRecordPath());
    // bootEnvironment_ is inserted without quoting, so the shell parses its words as extra
    // assignments before timeout.
    std::string command = "DEVICE_ROOT=" + Quote(Root()) + " DEVICE_FRAMES_DIR=" + Quote(Host("/.host/frames")) +
                          " DEVICE_TIME_SCALE=" + Quote(scale && *scale ? scale : "20") +
                          " DEVICE_INPUT_SCRIPT=" + Quote(scriptPath) + " DEVICE_RESULT_FILE=" + Quote(ResultRecordPath()) +
                          " " + bootEnvironment_ + " timeout " + std::to_string(kBootSeconds) + " " + program +
                          " > " + Quote(outputPath) + " 2>&1";
    int status = std::system(command.c_str());
    std::ifstream output(outputPath);
    std::ostringstream text;
    text << output.rdbuf();
    output_ = text.str();
    // system returns a wait status: a normal exit gives its code, 124 when timeout stopped the
    // boot, and any other end gives -1.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exitStatus == kTimedOut) {
        // Said where every test shows the output, with what the boot was waiting for.
        output_ += "\nthe boot did not end within " + std::to_string(kBootSeconds) +
                   " s of real time and was stopped; its script: " + (script.empty() ? "(none)" : script) + "\n";
    }
    return exitStatus;
}

std::string DeviceRun::InstallLog() const
{
    // Carriage returns are dropped so tests can compare lines ending in '\n' alone.
    std::string log = ReadFile("/mnt/stick/install.log");
    std::string plain;
    for (char c : log) {
        if (c != '\r') {
            plain += c;
        }
    }
    return plain;
}

// The record lies beside the root rather than inside it, so RemoveTreeForNextCase leaves it and
// Boot removes it.
std::string DeviceRun::ResultRecordPath() const { return Root() + ".result"; }

std::string DeviceRun::Result() const
{
    std::ifstream record(ResultRecordPath());
    std::string line;
    if (!std::getline(record, line)) {
        return "(no result)";
    }
    return line;
}

void DeviceRun::RemoveTreeForNextCase()
{
    // Every entry under the root goes, but the root folder itself stays for the next case.
    for (const auto& entry : std::filesystem::directory_iterator(Root())) {
        std::filesystem::remove_all(entry.path());
    }
}

// Each press is preceded by a wait of 1500 in the script, and TapButton does the same for a touch.
std::string DeviceRun::Button(int button) { return "wait 1500\nbutton " + std::to_string(button) + "\n"; }

std::string DeviceRun::TapButton(int button) { return "wait 1500\ntap-button " + std::to_string(button) + "\n"; }

}  // namespace DeviceTests
