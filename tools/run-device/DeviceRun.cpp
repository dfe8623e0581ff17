#include "tools/run-device/DeviceRun.h"

#include "tools/run-device/HostCommand.h"
#include "tools/run-device/HostPaths.h"
#include "tools/run-device/ScriptedPerson.h"

#include "platform/PrintableText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace RunDevice {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

bool IsFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Whether the path itself is a regular file (a link is not followed): the only files read from the
// stick, where a FIFO would keep a read waiting for good.
bool IsFileItself(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// A line the device printed, or one of its install log: as it stands when nothing in it needs
// escaping but backslashes (the device escapes what it prints, its backslashes included), escaped
// whole otherwise, so that no line the device did not write as such reaches the terminal raw.
std::string SafeLine(const std::string& line)
{
    std::string bare = line;
    bare.erase(std::remove(bare.begin(), bare.end(), '\\'), bare.end());
    return Platform::PrintableText(bare) == bare ? line : Platform::PrintableText(line);
}

// The panel's rotation in its screen-info file: three little-endian 32-bit numbers, the rotation
// first.
std::string ScreenInfo(int rotation)
{
    std::string bytes(12, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(rotation) >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// A folder for the packages while the device root is made afresh; it goes with the run.
class Staging {
public:
    Staging()
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp");
        std::string pattern = folder + "/run-sh-packages.XXXXXX";
        if (mkdtemp(&pattern[0])) {
            path_ = pattern;
        }
        // The record of the install's result lies beside it, outside the device root.
        std::string record = folder + "/run-sh-result.XXXXXX";
        const int descriptor = mkstemp(&record[0]);
        if (descriptor >= 0) {
            close(descriptor);
            record_ = record;
        }
    }
    ~Staging()
    {
        std::error_code error;
        if (!path_.empty()) {
            fs::remove_all(path_, error);
        }
        if (!record_.empty()) {
            fs::remove(record_, error);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& Path() const { return path_; }
    const std::string& Record() const { return record_; }

private:
    std::string path_;
    std::string record_;
};

}  // namespace

DeviceRun::DeviceRun(RunOptions options, std::string repo)
    : options_(std::move(options)), repo_(std::move(repo)), root_(options_.root)
{
}

int DeviceRun::Run()
{
    Staging staging;
    if (staging.Path().empty() || staging.Record().empty()) {
        std::cerr << "run.sh: cannot make a folder for the packages\n";
        return kFailed;
    }
    resultRecord_ = staging.Record();
    // The packages are copied aside first: a copy that fails leaves the device root as it was.
    if (!CopyPackagesAside(staging.Path())) {
        return kRefused;
    }
    const std::string notMade = root_.MakeAfresh();
    if (!notMade.empty()) {
        std::cerr << "run.sh: the device root " << root_.Path() << " cannot be made afresh: " << notMade << "\n";
        return kRefused;
    }
    setenv("DEVICE_ROOT", root_.Path().c_str(), 1);
    setenv("DEVICE_TIME_SCALE", options_.timeScale.c_str(), 1);
    setenv("DEVICE_DISPLAY_SIZE", options_.panel.c_str(), 1);
    frames_ = Host("frames");
    if (!MakeDevice() || (options_.packages.empty() && !MakeDemoPackage(staging.Path()))) {
        return kFailed;
    }
    if (!PutOnStick(staging.Path())) {
        return kRefused;
    }
    if (options_.live) {
        return RunLive();
    }
    if (const int status = Boot("boot-1", Host("person.txt"))) {
        return status;
    }
    ShowInstall();
    ShowFirmware();
    // Boot 2: nothing on the stick; the person presses the power-off button on the waiting screen.
    for (const fs::directory_entry& entry : fs::directory_iterator(root_.Path() + "/mnt/stick")) {
        if (entry.path().extension() == ".ov1") {
            fs::remove(entry.path());
        }
    }
    WriteFile(Host("person-idle.txt"), ScriptedPerson(options_.touch).PowerOff());
    if (const int status = Boot("boot-2", Host("person-idle.txt"))) {
        return status;
    }
    ShowFrames();
    return Result();
}

bool DeviceRun::CopyPackagesAside(const std::string& staging)
{
    const std::string reason = staging + ".copy-errors";
    for (const std::string& package : options_.packages) {
        const int status = HostCommand({"cp", "--", package, staging + "/" + HostPaths::Name(package)})
                               .ErrorsTo(reason)
                               .Run();
        std::string error = ReadFile(reason);
        std::remove(reason.c_str());
        if (status != 0) {
            while (!error.empty() && error.back() == '\n') {
                error.pop_back();
            }
            std::cerr << "run.sh: cannot copy the package " << package << ": " << (error.empty() ? "cp failed" : error)
                      << "\nrun.sh: nothing was made or deleted\n";
            return false;
        }
    }
    return true;
}

// Identity, a flash with its base folder, the screen-info file.
bool DeviceRun::MakeDevice()
{
    if (!Step({Bin("factory-data"), "--root", root_.Path(), "reset", "display-code=" + options_.displayType})) {
        return false;
    }
    const std::string bootLogo = root_.Path() + "/fs/etfs/config/config0/BootLogo";
    fs::create_directories(bootLogo);
    fs::create_directories(root_.Path() + "/mnt/stick");
    return WriteFile(bootLogo + "/screenInfo", ScreenInfo(std::atoi(options_.rotation.c_str())));
}

// The demonstration package is made inside the device root, so nothing outside it is touched.
bool DeviceRun::MakeDemoPackage(const std::string& staging)
{
    const std::string demo = Host("demo");
    fs::create_directories(demo + "/app/app/bin");
    fs::create_directories(demo + "/config/config/current");
    fs::create_directories(demo + "/os/bin");
    WriteFile(demo + "/app/app/bin/hello", "#!/bin/sh\necho \"hello from the installed application\"\n");
    WriteFile(demo + "/config/config/current/settings.txt", "volume=7\nbrightness=80\n");
    // The configuration component replaces the whole configuration folder: it carries the panel's
    // screen-info file, so the rotation holds on the next boot.
    fs::create_directories(demo + "/config/config/config0/BootLogo");
    fs::copy_file(root_.Path() + "/fs/etfs/config/config0/BootLogo/screenInfo",
                  demo + "/config/config/config0/BootLogo/screenInfo");
    WriteFile(demo + "/os/bin/README", "a demonstration operating-system file\n");
    WriteFile(demo + "/begin", "");
    // Firmware for the PIC microcontroller (an Intel HEX image of 1.5 KiB of application code) and
    // for the Bluetooth module (a DFU file whose body names build 1300).
    if (!Step({Bin("demo-firmware"), "pic", "/.host/demo/pic.hex"}) ||
        !Step({Bin("demo-firmware"), "dfu", "/.host/demo/bluetooth.dfu"}) ||
        !Step({Bin("ov1pack"), "create", "-o", demo + "/demo.ov1", "--file", "1:1:0:" + demo + "/begin", "--folder",
               "3:0x00010001:0:" + demo + "/os", "--folder", "4:0x00020003:0:" + demo + "/app", "--folder",
               "5:0x00010000:0:" + demo + "/config", "--file", "7:0x00010002:0:" + demo + "/pic.hex", "--file",
               "6:1300:0:" + demo + "/bluetooth.dfu", "--file", "12:1:0:" + demo + "/begin"})) {
        return false;
    }
    fs::copy_file(demo + "/demo.ov1", staging + "/demo.ov1");
    options_.packages = {demo + "/demo.ov1"};
    return true;
}

bool DeviceRun::PutOnStick(const std::string& staging)
{
    std::vector<fs::path> copies;
    for (const fs::directory_entry& entry : fs::directory_iterator(staging)) {
        copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    for (const fs::path& copy : copies) {
        const fs::path onStick = fs::path(root_.Path()) / "mnt/stick" / copy.filename();
        std::error_code error;
        fs::rename(copy, onStick, error);
        if (!error) {
            continue;
        }
        // The stick lies on another file system than the temporary folder: cp copies, and says
        // why when it cannot (a full file system).
        const std::string reason = staging + ".copy-errors";
        const int status = HostCommand({"cp", "--", copy.string(), onStick.string()}).ErrorsTo(reason).Run();
        std::string why = ReadFile(reason);
        std::remove(reason.c_str());
        if (status != 0) {
            while (!why.empty() && why.back() == '\n') {
                why.pop_back();
            }
            std::cerr << "run.sh: cannot put the package " << copy.filename().string() << " on the stick: "
                      << (why.empty() ? "cp failed" : why) << "\n";
            return false;
        }
    }
    return true;
}

// The same device boots with no input script; device-live serves its page on 127.0.0.1 (the
// address it prints carries the page's token) and runs until interrupted.
int DeviceRun::RunLive()
{
    const std::string log = Host("live-build.log");
    std::cout << "run.sh: building device-live" << std::endl;
    if (HostCommand({"cmake", "--build", "build", "--parallel", "--target", "device-live"}).OutputTo(log).Run() != 0) {
        std::cerr << "run.sh: building device-live failed; the log (" << log << "):\n";
        for (const std::string& line : Lines(ReadFile(log))) {
            std::cerr << "  " << line << "\n";
        }
        return kFailed;
    }
    std::vector<std::string> arguments = {"build/bin/device-live", "--bootloader", "build/bin/bootloader",
                                          "--display-type", options_.displayType, "--rotation", options_.rotation,
                                          "--panel", options_.panel};
    if (options_.saveFrames) {
        arguments.insert(arguments.end(), {"--frames", frames_});
    }
    std::cout.flush();
    HostCommand(arguments).Become();
    std::cerr << "run.sh: cannot start build/bin/device-live\n";
    return kFailed;
}

int DeviceRun::Boot(const std::string& name, const std::string& script)
{
    if (name == "boot-1") {
        // The file list shows the stick's names with ".ov1" in the order the folder lists them,
        // as the device reads it; the selection starts at the first.
        std::vector<std::string> listed;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_.Path() + "/mnt/stick")) {
            if (entry.path().filename().string().find(".ov1") != std::string::npos) {
                listed.push_back(entry.path().filename().string());
            }
        }
        const std::string chosen = HostPaths::Name(options_.packages.front());
        const size_t index = static_cast<size_t>(std::find(listed.begin(), listed.end(), chosen) - listed.begin());
        if (listed.size() > 1) {
            std::string shown;
            for (const std::string& each : listed) {
                shown += (shown.empty() ? "" : ", ") + Platform::PrintableText(each);
            }
            std::cerr << "run.sh: the file list shows " << shown << "; the person moves down to its end and up to "
                      << Platform::PrintableText(chosen) << std::endl;
        }
        WriteFile(script, ScriptedPerson(options_.touch)
                              .Install(listed, index, options_.hasPassword ? &options_.password : nullptr));
    }
    std::cout << "\n=== " << name << " (device root " << root_.Path() << ")" << std::endl;
    std::error_code error;
    fs::remove_all(root_.Path() + "/tmp", error);
    fs::remove_all(root_.Path() + "/dev", error);
    const std::string log = Host(name + ".log");
    // A boot that waits for input the person will not give ends itself after a minute of device
    // time ("Simulated device: stuck: ..."); the time-out only catches a boot that hangs otherwise.
    HostCommand boot({"timeout", "600", Bin("bootloader")});
    boot.Set("DEVICE_INPUT_SCRIPT=" + script).OutputTo(log);
    if (name == "boot-1") {
        // The install's result comes back in a record of its own (Result).
        std::ofstream(resultRecord_, std::ios::trunc).close();
        boot.Set("DEVICE_RESULT_FILE=" + resultRecord_);
    }
    if (options_.saveFrames) {
        fs::create_directories(frames_ + "/" + name);
        boot.Set("DEVICE_FRAMES_DIR=" + frames_ + "/" + name);
    }
    const int status = boot.Run();
    // The result line is the record's, not the output's: the output carries names from packages.
    const std::string record = RecordedResult();
    for (const std::string& line : Lines(ReadFile(log))) {
        if (StartsWith(line, "Bootloader: result ")) {
            continue;
        }
        if (StartsWith(line, "Bootloader: ") || StartsWith(line, "Simulated device: ") ||
            StartsWith(line, "bootloader: ")) {
            std::cout << "  " << SafeLine(line) << "\n";
        }
    }
    if (name == "boot-1" && !record.empty()) {
        std::cout << "  Bootloader: result " << record << "\n";
    }
    if (status == 124) {
        std::cout << "  the boot did not end within 600 s of real time\n";
    }
    if (status == kStuck) {
        ExplainStuck(name);
    }
    if (status != 0) {
        std::cout << "  the bootloader ended with status " << status << "; its output: " << log << std::endl;
        return status == kStuck ? kStuck : kFailed;
    }
    return kSuccess;
}

// Which screen waited, and why, when a boot was stuck. The install log says how far an install came.
void DeviceRun::ExplainStuck(const std::string& name) const
{
    const std::string logPath = root_.Path() + "/mnt/stick/install.log";
    const std::string log = IsFileItself(logPath) ? ReadFile(logPath) : std::string();
    const bool keypadAsked = log.find("password protected") != std::string::npos &&
                             log.find("Password accepted") == std::string::npos &&
                             log.find("Password rejected") == std::string::npos;
    if (name == "boot-2") {
        std::cout << "  the waiting screen waited: the script presses its power-off button (button 1), and the "
                     "device did not take it\n";
    } else if (keypadAsked && !options_.hasPassword) {
        std::cout << "  the keypad waited for a password the script does not give: the package is password "
                     "protected; give its password with --password DIGITS\n";
    } else if (keypadAsked) {
        std::cout << "  the keypad waited for a password: it did not take all the keys the script pressed "
                     "(the digits of --password, then Enter)\n";
    } else if (!log.empty()) {
        std::string last = Lines(log).back();
        last.erase(std::remove(last.begin(), last.end(), '\r'), last.end());
        std::cout << "  the install screen waited after the install log's last line: \"" << SafeLine(last) << "\"\n";
    } else {
        std::cout << "  the file list or its confirm screen waited: no install started; the script presses play "
                     "(button 2) on the file list, then install (button 3) on the confirm screen\n";
    }
}

void DeviceRun::ShowInstall() const
{
    std::cout << "\n=== Install log (on the stick)\n";
    const std::string log = root_.Path() + "/mnt/stick/install.log";
    if (!IsFileItself(log)) {
        std::cout << "  (none)\n";
    }
    for (std::string line : Lines(IsFileItself(log) ? ReadFile(log) : std::string())) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::cout << "  " << SafeLine(line) << "\n";
    }
    std::cout << "\n=== Installed files\n";
    std::vector<std::string> files;
    const fs::path flash = root_.Path() + "/fs/etfs";
    std::error_code error;
    for (fs::recursive_directory_iterator entry(flash, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_regular_file() && !entry->is_symlink() &&
            !StartsWith(entry->path().filename().string(), "bootCount.bin")) {
            files.push_back("/fs/etfs/" + entry->path().lexically_relative(flash).string());
        }
    }
    std::sort(files.begin(), files.end());
    // The names come from the package: escaped, none can forge a line.
    for (const std::string& file : files) {
        std::cout << "  " << Platform::PrintableText(file) << "\n";
    }
}

// What the firmware installers wrote: the PIC's application flash, and the images the Bluetooth
// module, the boot flash (boot image and IPL) and the touch controller received.
void DeviceRun::ShowFirmware() const
{
    const std::string pic = Host("pic-flash.bin");
    if (IsFile(pic)) {
        const std::string flash = ReadFile(pic);
        constexpr size_t kApplicationStart = 0x2400;
        const size_t first = flash.find_first_not_of('\xFF', kApplicationStart);
        std::cout << "\n=== PIC flash (" << pic << ")\n";
        if (first == std::string::npos) {
            std::cout << "  application flash erased\n";
        } else {
            char range[80];
            std::snprintf(range, sizeof range, "  application bytes programmed from 0x%04zX to 0x%04zX\n", first,
                          flash.find_last_not_of('\xFF'));
            std::cout << range;
        }
    }
    struct Image {
        const char* file;
        const char* title;
        const char* verb;
    };
    const Image images[] = {
        {"bluetooth-firmware.bin", "Bluetooth module firmware", "downloaded"},
        {"boot-image.bin", "Boot image", "written to the boot flash"},
        {"ipl-image.bin", "IPL image", "written to the boot flash"},
        {"touch-firmware.bin", "Touch controller firmware", "downloaded"},
    };
    for (const Image& image : images) {
        const std::string path = Host(image.file);
        if (IsFile(path)) {
            std::cout << "\n=== " << image.title << " (" << path << ")\n  " << fs::file_size(path) << " bytes "
                      << image.verb << "\n";
        }
    }
}

void DeviceRun::ShowFrames() const
{
    std::cout << "\n=== Frames the panel showed\n";
    if (!options_.saveFrames) {
        std::cout << "  none saved (--no-frames)\n";
        return;
    }
    for (const char* boot : {"boot-1", "boot-2"}) {
        const std::string folder = frames_ + "/" + boot;
        const auto count = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        std::cout << "  " << folder << ": " << count << " PNG frames\n";
    }
}

// The result the first boot recorded ("1 Success"), or "" when it recorded none.
std::string DeviceRun::RecordedResult() const
{
    if (resultRecord_.empty() || !IsFileItself(resultRecord_)) {
        return std::string();
    }
    const std::vector<std::string> lines = Lines(ReadFile(resultRecord_));
    return lines.empty() ? std::string() : Platform::PrintableText(lines.front());
}

// Last, the install's result as the first boot recorded it ("1 Success"; the program's output is
// not searched, as names from the package are part of it): anything but success ends the run with
// status 4.
int DeviceRun::Result() const
{
    const std::string record = RecordedResult();
    const size_t space = record.find(' ');
    if (record.empty() || space == 0 || space == std::string::npos) {
        std::cout << "run.sh: the install gave no result (boot-1 recorded none; its output: " << Host("boot-1.log")
                  << ")" << std::endl;
        return kNoSuccess;
    }
    const std::string code = record.substr(0, space);
    const std::string text = record.substr(space + 1);
    if (code == "1") {
        return kSuccess;
    }
    std::cout << "run.sh: the install ended with result " << code << " \"" << text
              << "\", not 1 \"Success\" (exit status 4)" << std::endl;
    return kNoSuccess;
}

bool DeviceRun::Step(const std::vector<std::string>& arguments) const
{
    const int status = HostCommand(arguments).OutputTo("/dev/null").Run();
    if (status != 0) {
        std::cerr << "run.sh: " << arguments.front() << " ended with status " << status << std::endl;
    }
    return status == 0;
}

}  // namespace RunDevice
