/*
 * Runs the device's program as a child process, one boot at a time, and turns what it does into
 * events for the live page. PowerOn forks the program with a socket link on its descriptor 3 and a
 * pipe for its output, then starts three threads for the boot: ReadFrames stores each frame and
 * follows the screen named with it, ReadOutput saves and forwards the output lines, and Await
 * reaps the child and tells why it stopped. A fourth thread, started in the constructor, follows
 * three log files for the object's whole life and counts the install's progress. mutex_ guards the
 * boot state these threads share; changing_ keeps power changes and stick changes from
 * interleaving. Touches, front keys and keypad typing from the page go to the simulated drivers
 * and into the boot's input script.
 */
#include "tools/live/LiveDevice.h"

#include "CoreSystem/FileHandles.h"
#include "bootloader/install/InstallUserInterface.h"
#include "bootloader/ui/KeypadKeys.h"
#include "bootloader/ui/ResultUIState.h"
#include "bootloader/ui/ScreenButtons.h"
#include "platform/DeviceRoot.h"
#include "platform/Devices.h"
#include "platform/PngFile.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/LiveLink.h"
#include "tools/live/UsbStick.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace Live {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// How long the device may take to show what a press on its keypad did, and the frames of a boot
// that ended to come in.
constexpr std::chrono::seconds kKeypadDeadline(5);
constexpr std::chrono::seconds kLastFramesDeadline(2);

// The data of one "log" event: which log it came from and the line, both quoted as JSON strings.
std::string Line(const std::string& log, const std::string& line)
{
    return "{\"log\":" + LiveEvents::Quote(log) + ",\"line\":" + LiveEvents::Quote(line) + "}";
}

// One log file followed as it grows: whole lines only, from the start again when it was made
// anew or cut short.
struct FollowedFile {
    std::string name;
    std::string devicePath;
    // inode and offset say which file was read last and how many of its bytes were taken; a
    // different inode or a smaller size starts the file again at offset 0.
    ino_t inode = 0;
    off_t offset = 0;
    // Bytes after the last line end, held until the rest of their line arrives.
    std::string partial;
};

}  // namespace

LiveDevice::LiveDevice(const LiveSettings& settings, LiveEvents& events, FrameStore& frames)
    : settings_(settings), events_(events), frames_(frames),
      geometry_(settings.panelWidth, settings.panelHeight, settings.rotation)
{
    // The log follower runs whether or not the device is on, until the destructor sets stopping_.
    logThread_ = std::thread([this] { FollowLogs(); });
}

LiveDevice::~LiveDevice()
{
    // PowerOff kills a running program first, so that the boot's readers see their ends close and
    // JoinBoot can return; the log thread is stopped only after that.
    PowerOff();
    JoinBoot();
    stopping_ = true;
    if (logThread_.joinable()) {
        logThread_.join();
    }
}

std::string LiveDevice::SetupJson() const
{
    return "{\"width\":" + std::to_string(geometry_.ShownWidth()) + ",\"height\":" +
           std::to_string(geometry_.ShownHeight()) + ",\"rotation\":" + std::to_string(geometry_.Rotation()) +
           ",\"displayType\":" + std::to_string(settings_.displayType) +
           ",\"keys\":" + geometry_.FrontKeysJson(settings_.displayType) +
           ",\"keypad\":" + LiveEvents::Quote(Boot::KeypadKeys::kDigits) + "}";
}

void LiveDevice::SetState(const std::string& state, const std::string& detail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    PublishState(state, detail);
}

// The caller holds mutex_, as SetState, ShowScreen and FollowLogs do, so boot_ is read
// consistently.
void LiveDevice::PublishState(const std::string& state, const std::string& detail)
{
    events_.Publish("state", "{\"state\":" + LiveEvents::Quote(state) + ",\"detail\":" + LiveEvents::Quote(detail) +
                                 ",\"boot\":" + std::to_string(boot_) + "}");
}

bool LiveDevice::IsOn() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
}

void LiveDevice::JoinBoot()
{
    // Each joinable thread of the last boot is joined, so that PowerOn can assign new threads to
    // them: assigning to a std::thread that is still joinable calls std::terminate.
    for (std::thread* thread : {&awaitThread_, &frameThread_, &outputThread_}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}

bool LiveDevice::PowerOn(std::string& error)
{
    // changing_ is held until the boot's threads are started, so PowerOff, a stick change or a
    // second PowerOn waits for a boot that is half made.
    const std::lock_guard<std::mutex> change(changing_);
    if (IsOn()) {
        error = "the device is on";
        return false;
    }
    JoinBoot();
    // A boot starts with nothing in "/tmp/" and no driver nodes, as at power-on.
    std::error_code ignored;
    fs::remove_all(Platform::MapPath("/tmp"), ignored);
    fs::remove_all(Platform::MapPath("/dev"), ignored);

    int link[2];
    int output[2];
    // link[1] becomes the program's descriptor 3 and link[0] is read by ReadFrames; the output
    // pipe is split the same way. Both are close-on-exec, so the program keeps only what the child
    // moves onto 0 to 3.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
        error = std::string("no link to the device: ") + std::strerror(errno);
        return false;
    }
    CoreSystem::DescriptorHandle linkHere(link[0]);
    CoreSystem::DescriptorHandle linkThere(link[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the device's output: ") + std::strerror(errno);
        return false;
    }
    CoreSystem::DescriptorHandle outputHere(output[0]);
    CoreSystem::DescriptorHandle outputThere(output[1]);
    // The boot's number and its screen state are set before any of its threads can read them.
    int boot = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boot = ++boot_;
        cut_ = false;
        screen_ = Boot::ScreenName();
        screenText_.clear();
        framesDone_ = false;
        lastResult_.clear();
        stickRead_ = false;
    }
    // The program's environment: this one's, with the link and the boot's frame folder, and
    // without an input script (the person is at the page).
    std::vector<std::string> environment;
    // The three variables set below are dropped from the inherited ones, so each appears once,
    // with this boot's value.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!StartsWith(text, "DEVICE_INPUT_SCRIPT=") && !StartsWith(text, "DEVICE_FRAMES_DIR=") &&
            !StartsWith(text, "DEVICE_LIVE_FD=")) {
            environment.push_back(text);
        }
    }
    environment.push_back("DEVICE_LIVE_FD=3");
    if (!settings_.framesFolder.empty()) {
        // For example, framesFolder "/f" and boot 3 give the folder "/f/boot-3".
        const std::string folder = settings_.framesFolder + "/boot-" + std::to_string(boot);
        fs::create_directories(folder, ignored);
        environment.push_back("DEVICE_FRAMES_DIR=" + folder);
    }
    // envp points into the strings of environment, which must stay unchanged until execve.
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::string program = settings_.bootloader;
    char* argv[] = {program.data(), nullptr};
    // /dev/null is opened before the fork, so that the child only has to move it onto its standard
    // input.
    CoreSystem::DescriptorHandle quiet(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    // The script's time starts just before the program does, so its first wait covers the
    // program's start.
    recorder_.StartBoot(boot, Platform::Clock::Monotonic());
    SetState("booting", "boot " + std::to_string(boot));
    events_.Publish("boot", "{\"boot\":" + std::to_string(boot) + "}");

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe after a fork from here on. The device's program starts as a
        // program of its own: no signal blocked, none ignored (this one blocks the interrupts
        // it waits for and ignores SIGPIPE), and it ends with this program (also when this one
        // is killed; the fork's thread lives as long as the program, or at least as the server).
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execve, so each one is set back to its default;
        // SIGKILL and SIGSTOP cannot be changed.
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) {
                ::signal(number, SIG_DFL);
            }
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent's pid was taken before the fork: if this program died before prctl took
        // effect, the child has another parent by now and leaves instead of living on. Below, a
        // link end that already is descriptor 3 keeps its close-on-exec flag through dup2, so
        // fcntl clears it.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(quiet.get(), 0);
        ::dup2(outputThere.get(), 1);
        ::dup2(outputThere.get(), 2);
        ::dup2(linkThere.get(), 3);
        ::fcntl(3, F_SETFD, 0);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    // The parent's copies of the child's ends are closed, so the readers see end of input once the
    // program's own copies close.
    quiet.reset();
    linkThere.reset();
    outputThere.reset();
    if (pid < 0) {
        error = std::string("cannot start the device: ") + std::strerror(errno);
        linkHere.reset();
        outputHere.reset();
        SetState("powered off", error);
        return false;
    }
    {
        // on_ and pid_ are set only once the fork has succeeded, so IsOn stays false after a
        // failed start.
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = pid;
        on_ = true;
    }
    // Each reader owns its end from here on.
    frameThread_ = std::thread([this, descriptor = linkHere.release()] { ReadFrames(descriptor); });
    outputThread_ = std::thread([this, descriptor = outputHere.release()] { ReadOutput(descriptor); });
    // pid and boot go to Await by value, so it waits on and reports this boot whatever boot_
    // becomes.
    awaitThread_ = std::thread([this, pid, boot] { Await(pid, boot); });
    return true;
}

void LiveDevice::PowerOff()
{
    const std::lock_guard<std::mutex> change(changing_);
    // changing_ then mutex_, in the same order as PowerOn takes them. cut_ is set before the kill,
    // so Await reports a power cut rather than the signal.
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_ && pid_ > 0) {
        cut_ = true;
        ::kill(pid_, SIGKILL);
    }
}

void LiveDevice::Await(pid_t pid, int boot)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool cut = false;
    std::string lastResult;
    {
        // What the device showed last is in: the frames it sent before it went are read first.
        std::unique_lock<std::mutex> lock(mutex_);
        // The frames sent before the program went are waited for up to 2 seconds; on_ goes false
        // only afterwards, and from then on ShowScreen takes no more screens of this boot.
        screenChanged_.wait_for(lock, kLastFramesDeadline, [this] { return framesDone_; });
        on_ = false;
        pid_ = -1;
        cut = cut_;
        lastResult = lastResult_;
    }
    std::string detail;
    // A power cut is told first, whatever the status; then a clean exit, another exit status, and
    // last a signal.
    if (cut) {
        detail = "the power was cut";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        detail = "the device switched itself off";
    } else if (WIFEXITED(status)) {
        detail = "the program ended with status " + std::to_string(WEXITSTATUS(status));
    } else {
        detail = "the program was ended from outside by signal " + std::to_string(WTERMSIG(status)) + " (" +
                 std::string(strsignal(WTERMSIG(status))) + ")";
    }
    recorder_.Note("boot " + std::to_string(boot) + " ended: " + detail, Platform::Clock::Monotonic());
    if (!lastResult.empty()) {
        // For example "the device switched itself off; the last result shown: " followed by the
        // result's text and status.
        detail += "; the last result shown: " + lastResult;
    }
    SetState("powered off", detail);
}

void LiveDevice::ReadFrames(int descriptor)
{
    const CoreSystem::DescriptorHandle link(descriptor);
    std::vector<uint8_t> rgba;
    for (;;) {
        uint8_t bytes[Platform::LiveLink::kHeaderBytes];
        Platform::LiveLink::Header header;
        // A short read or a header that ParseFrameHeader rejects ends the loop: the program has
        // gone or the link is broken.
        if (Platform::ReadAll(descriptor, bytes, sizeof bytes) != sizeof bytes ||
            !Platform::LiveLink::ParseFrameHeader(bytes, header)) {
            break;
        }
        const uint32_t width = header.width;
        const uint32_t height = header.height;
        std::string name(header.nameLength, '\0');
        if (Platform::ReadAll(descriptor, name.data(), name.size()) != name.size()) {
            break;
        }
        // One buffer is reused for every frame, sized in size_t: 480 by 272 pixels take 480*272*4
        // = 522240 bytes.
        rgba.resize(static_cast<size_t>(width) * height * 4);
        if (Platform::ReadAll(descriptor, rgba.data(), rgba.size()) != rgba.size()) {
            break;
        }
        StoredFrame frame;
        frame.width = static_cast<int>(width);
        frame.height = static_cast<int>(height);
        frame.png = Platform::EncodePng(frame.width, frame.height, rgba.data(), static_cast<size_t>(width) * 4);
        // framesShown_ numbers the frames and is not reset by PowerOn, so a frame's number stays
        // unique across boots.
        const uint64_t shown = ++framesShown_;
        frame.number = shown;
        frames_.Put(std::move(frame));
        // The post's wall-clock time in milliseconds, as the page's clock counts.
        const std::string posted = std::to_string(header.postedMicros / 1000) + "." +
                                   std::to_string(header.postedMicros % 1000 + 1000).substr(1);
        events_.Publish("frame", "{\"frame\":" + std::to_string(shown) + ",\"post\":" +
                                     std::to_string(header.number) + ",\"width\":" + std::to_string(width) +
                                     ",\"height\":" + std::to_string(height) + ",\"postedAt\":" + posted + "}");
        ShowScreen(name);
    }
    // Set on any way out of the loop, and waking Await.
    std::lock_guard<std::mutex> lock(mutex_);
    framesDone_ = true;
    screenChanged_.notify_all();
}

void LiveDevice::ShowScreen(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the boot is told off, nothing of it comes after.
    if (!on_ || name.empty() || name == screenText_) {
        return;
    }
    screen_ = Boot::ScreenName::Parse(name);
    screenText_ = name;
    std::string state;
    std::string detail;
    ScreenState(state, detail);
    // The last result is kept for Await to add to its detail after the boot ends.
    if (state == "result") {
        lastResult_ = detail;
    }
    // The device reads the stick's list once in a boot, as it first shows it: what it offers
    // from then on, whatever the stick holds later.
    if (screen_.screen == Boot::ScreenName::kFileList && !stickRead_) {
        stickRead_ = true;
        events_.Publish("stickread", UsbStick::PackagesJson());
    }
    PublishState(state, detail);
    screenChanged_.notify_all();
}

// Called with mutex_ held. The password screen carries two numbers (the selected key and the count
// entered), the result screen one (the status); with other counts they fall through to "showing".
void LiveDevice::ScreenState(std::string& state, std::string& detail) const
{
    using Boot::ScreenName;
    const std::string& screen = screen_.screen;
    const std::vector<int>& numbers = screen_.numbers;
    if (screen == ScreenName::kWaiting) {
        state = "waiting";
        detail = "for a package or a button";
    } else if (screen == ScreenName::kFileList) {
        state = "waiting";
        detail = "for a package to be chosen";
    } else if (screen == ScreenName::kConfirm) {
        state = "waiting";
        detail = "for the install to be confirmed";
    } else if (screen == ScreenName::kInstalling) {
        state = "installing";
        // For example "1 component installed; " followed by the install log's last line.
        detail = std::to_string(componentsDone_) + (componentsDone_ == 1 ? " component" : " components") +
                 " installed" + (lastInstallLine_.empty() ? "" : "; " + lastInstallLine_);
    } else if (screen == ScreenName::kPassword && numbers.size() == 2) {
        state = "password";
        detail = "the keypad waits for the password: " + std::to_string(numbers[1]) +
                 (numbers[1] == 1 ? " character" : " characters") + " entered";
    } else if (screen == ScreenName::kResult && numbers.size() == 1) {
        state = "result";
        detail = Boot::ResultUIState::StatusText(numbers[0]) + " (status " + std::to_string(numbers[0]) + ")";
    } else if (screen == ScreenName::kFormat) {
        state = "formatting";
        detail = "the flash";
    } else if (screen == ScreenName::kFactoryReset) {
        state = "factory reset";
        detail.clear();
    } else {
        state = "showing";
        detail = screenText_;
    }
}

void LiveDevice::ReadOutput(int descriptor)
{
    const CoreSystem::DescriptorHandle output(descriptor);
    int boot = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // PowerOn set boot_ before starting this thread, so this is the number of the boot whose
        // output it reads.
        boot = boot_;
    }
    std::ofstream saved(Platform::MapPath("/.host/live-boot-" + std::to_string(boot) + ".log"));
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        saved.write(buffer, got);
        saved.flush();
        partial.append(buffer, static_cast<size_t>(got));
        // Only a line that has ended is published, without its line end or a trailing carriage
        // return.
        for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
            std::string line = partial.substr(0, end);
            partial.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            events_.Publish("log", Line("output", line));
        }
    }
}

void LiveDevice::FollowLogs()
{
    std::vector<FollowedFile> files(3);
    files[0].name = "install";
    files[0].devicePath = "/mnt/stick/install.log";
    files[1].name = "system";
    files[1].devicePath = "/.host/slog.log";
    files[2].name = "commands";
    files[2].devicePath = "/.host/commands.log";
    // The files are polled every 50 ms; none needs to exist.
    while (!stopping_) {
        for (FollowedFile& file : files) {
            const std::string host = Platform::MapPath(file.devicePath);
            struct stat info;
            if (::stat(host.c_str(), &info) != 0) {
                // Gone for now (the stick taken out): the same file back goes on where it was.
                continue;
            }
            // A new inode or a smaller size means the file was made anew or cut short: it is read
            // again from the start, and for the install log its progress starts again at nothing.
            if (info.st_ino != file.inode || info.st_size < file.offset) {
                file.inode = info.st_ino;
                file.offset = 0;
                file.partial.clear();
                if (file.name == "install") {
                    std::lock_guard<std::mutex> lock(mutex_);
                    componentsDone_ = 0;
                    lastInstallLine_.clear();
                }
            }
            if (info.st_size == file.offset) {
                continue;
            }
            std::ifstream in(host, std::ios::binary);
            in.seekg(file.offset);
            // As many bytes as stat saw are asked for; gcount trims the string when fewer came,
            // and the offset moves only by what was read.
            std::string fresh(static_cast<size_t>(info.st_size - file.offset), '\0');
            in.read(fresh.data(), static_cast<std::streamsize>(fresh.size()));
            fresh.resize(static_cast<size_t>(in.gcount()));
            file.offset += static_cast<off_t>(fresh.size());
            file.partial += fresh;
            for (size_t end; (end = file.partial.find('\n')) != std::string::npos;) {
                std::string line = file.partial.substr(0, end);
                file.partial.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                events_.Publish("log", Line(file.name, line));
                if (file.name != "install") {
                    continue;
                }
                // The progress of the install the device shows, told while it shows it.
                std::lock_guard<std::mutex> lock(mutex_);
                // Each line holding "Install Result: Component" counts one component.
                if (line.find("Install Result: Component") != std::string::npos) {
                    ++componentsDone_;
                }
                // Leading spaces are cut; a line of spaces only gives npos, which std::min turns
                // into the line's size, and so an empty line.
                lastInstallLine_ = line.substr(std::min(line.find_first_not_of(' '), line.size()));
                // The state is told again only while the installing screen shows, so the page sees
                // the progress live.
                if (on_ && screen_.screen == Boot::ScreenName::kInstalling) {
                    std::string state;
                    std::string detail;
                    ScreenState(state, detail);
                    PublishState(state, detail);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool LiveDevice::Touch(int32_t code, int shownX, int shownY, std::string& error)
{
    // The same three codes that InputRecorder writes.
    if (code != 1 && code != 4 && code != 32) {
        error = "a touch is a press (1), a move (4) or a release (32)";
        return false;
    }
    if (!IsOn()) {
        error = "the device is off";
        return false;
    }
    int x = 0, y = 0;
    // Coordinates on the page become panel coordinates through the geometry, and those are what
    // the driver and the script get.
    geometry_.TouchAt(shownX, shownY, x, y);
    if (!Platform::InputDevices::WriteTouch(code, x, y)) {
        error = "the touch driver is not there yet";
        return false;
    }
    recorder_.Touch(code, x, y, Platform::Clock::Monotonic());
    return true;
}

bool LiveDevice::PressButton(int button, std::string& error)
{
    // The layout of this display type, else that of type 0; buttons 1 to 5 index buttons[0] to
    // buttons[4], and a keyCode of 0 means no key.
    const auto& table = Boot::UIManager::LayoutTable();
    auto found = table.find(settings_.displayType);
    if (found == table.end()) {
        found = table.find(0);
    }
    if (button < 1 || button > 5 || found == table.end() || found->second.buttons[button - 1].keyCode == 0) {
        error = "no front key stands for that button on this display";
        return false;
    }
    if (!IsOn()) {
        error = "the device is off";
        return false;
    }
    const uint16_t mask = static_cast<uint16_t>(found->second.buttons[button - 1].keyCode);
    if (!Platform::InputDevices::PressKey(mask)) {
        error = "the key driver is not there yet";
        return false;
    }
    recorder_.Key(mask, Platform::Clock::Monotonic());
    return true;
}

template <typename Test>
bool LiveDevice::AwaitKeypad(std::unique_lock<std::mutex>& lock, Test test)
{
    return screenChanged_.wait_for(lock, kKeypadDeadline, [&] {
        return !on_ || (screen_.screen == Boot::ScreenName::kPassword && screen_.numbers.size() == 2 &&
                        test(screen_.numbers[0], screen_.numbers[1]));
    }) && on_;
}

bool LiveDevice::TypeOnKeypad(const std::string& key, std::string& error)
{
    using Boot::KeypadKeys;
    using Boot::ScreenButtons;
    const bool remove = key == "Backspace";
    const int target = key == "Enter" ? KeypadKeys::kEnter : key.size() == 1 ? KeypadKeys::IndexOf(key[0]) : -1;
    if (!remove && target < 0) {
        error = "the keypad has no key " + key;
        return false;
    }
    // What the keypad showed before any press; each wait below compares against these.
    int selected = 0;
    int entered = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!on_ || screen_.screen != Boot::ScreenName::kPassword || screen_.numbers.size() != 2) {
            error = "the device does not show the keypad";
            return false;
        }
        selected = screen_.numbers[0];
        entered = screen_.numbers[1];
    }
    const auto press = [&](int button, int times) {
        for (int i = 0; i < times; ++i) {
            if (!PressButton(button, error)) {
                return false;
            }
        }
        return true;
    };
    if (remove) {
        if (entered == 0) {
            error = "no character is entered to remove";
            return false;
        }
        // Cancel removes a character; done once the count drops below the one before.
        if (!press(ScreenButtons::kCancel, 1)) {
            return false;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!AwaitKeypad(lock, [&](int, int count) { return count < entered; })) {
            error = "the keypad did not remove the character";
            return false;
        }
        return true;
    }
    // The selection goes round the keys either way: the shorter way.
    const int onward = (target - selected + KeypadKeys::kCount) % KeypadKeys::kCount;
    // At a tie both ways are as long, and the selection goes onward.
    const bool back = onward > KeypadKeys::kCount - onward;
    if (!press(back ? ScreenButtons::kUp : ScreenButtons::kDown, back ? KeypadKeys::kCount - onward : onward)) {
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!AwaitKeypad(lock, [&](int now, int) { return now == target; })) {
            error = "the keypad's selection did not reach the key " + key;
            return false;
        }
    }
    // Play enters the selected key.
    if (!press(ScreenButtons::kPlay, 1)) {
        return false;
    }
    // Enter leaves the keypad, and at the longest input the count cannot grow, so there is no
    // change to wait for.
    if (target == KeypadKeys::kEnter || entered >= Boot::InstallUserInterface::kLongestInput) {
        // Enter leaves the keypad; a full entry takes no more.
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!AwaitKeypad(lock, [&](int, int count) { return count > entered; })) {
        error = "the keypad did not take the key " + key;
        return false;
    }
    return true;
}

bool LiveDevice::PutPackage(const std::string& name, const std::string& bytes, std::string& error)
{
    // Under changing_, so that the stick does not change while a boot is being started.
    const std::lock_guard<std::mutex> change(changing_);
    if (!UsbStick::PutPackage(name, bytes, error)) {
        return false;
    }
    NoteStick(name + " was put on the stick");
    return true;
}

bool LiveDevice::PlacePackage(const std::string& name, const std::string& uploaded, std::string& error)
{
    const std::lock_guard<std::mutex> change(changing_);
    if (!UsbStick::PlacePackage(name, uploaded, error)) {
        return false;
    }
    NoteStick(name + " was put on the stick");
    return true;
}

bool LiveDevice::TakeOutStick(std::string& error)
{
    const std::lock_guard<std::mutex> change(changing_);
    if (!UsbStick::TakeOut(error)) {
        return false;
    }
    NoteStick("the stick was taken out");
    return true;
}

// The change goes into the boot's script as a comment and to the page as the stick's package list.
void LiveDevice::NoteStick(const std::string& what)
{
    recorder_.Note(what, Platform::Clock::Monotonic());
    events_.Publish("stick", UsbStick::PackagesJson());
}

}  // namespace Live
