/*
 * Plays common shell tools on the host. Each tool maps its device-path operands into the device
 * root through DeviceFiles and acts on the result with std::filesystem. Every handler parses its
 * own argv, appends any message to call.output and returns an exit status. rm, cp, chmod, mkdir
 * and slay set 1 on a failed operand and go on with the rest, while touch stops at its first
 * failure. RegisterPosixTools enters them all in the Programs table. WaitforPath advances through
 * the Clock, so due actions run between its checks.
 */
#include "platform/PosixTools.h"

#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/Programs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace Platform {

namespace {

// Splits "-rf", "-R" and so on into a set of flag letters; stops at "--" or the first operand.
std::string TakeFlags(const std::vector<std::string>& argv, size_t& index)
{
    std::string flags;
    // Starts at 1 to skip the program name. "-rf -v" gives "rfv", and a lone "-" counts as an
    // operand because it is shorter than two characters.
    for (index = 1; index < argv.size(); ++index) {
        const std::string& word = argv[index];
        if (word == "--") {
            ++index;
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            break;
        }
        flags += word.substr(1);
    }
    return flags;
}

bool Has(const std::string& flags, char flag) { return flags.find(flag) != std::string::npos; }

// Whether anything stands at the host path rm was given, links not followed (a dangling link is
// there to remove).
bool Exists(const fs::path& path)
{
    std::error_code error;
    // An error while reading the status counts as nothing there.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

int Rm(ProgramCall& call)
{
    size_t index = 0;
    std::string flags = TakeFlags(call.argv, index);
    bool recursive = Has(flags, 'r') || Has(flags, 'R');
    bool force = Has(flags, 'f');
    int status = 0;
    for (; index < call.argv.size(); ++index) {
        std::string device = NormalisePath(call.argv[index]);
        // Checked after normalising, so spellings that normalise to the root are refused as well.
        if (device == "/" || device == "//") {
            status = 1;  // never the whole device
            continue;
        }
        // The entry itself: a link named with a trailing "/" is still only the link.
        std::string entry = device;
        // "/a/link/" becomes "/a/link", so HostPathOfEntry names the link itself and not the
        // folder it leads to; a lone "/" is kept.
        while (entry.size() > 1 && entry.back() == '/') {
            entry.pop_back();
        }
        fs::path host = DeviceFiles::HostPathOfEntry(entry);
        std::error_code error;
        if (!Exists(host)) {
            // With -f, a missing operand is skipped without failing.
            if (!force) {
                status = 1;
            }
            continue;
        }
        // symlink_status is used so that a link to a folder is not counted as a folder and can be
        // removed without -r.
        if (fs::is_directory(fs::symlink_status(host, error)) && !recursive) {
            status = 1;
            continue;
        }
        if (recursive) {
            fs::remove_all(host, error);
        } else {
            fs::remove(host, error);
        }
        if (error) {
            status = 1;
        }
    }
    return status;
}

int Cp(ProgramCall& call)
{
    size_t index = 0;
    std::string flags = TakeFlags(call.argv, index);
    // At least one source and the target are needed.
    if (call.argv.size() < index + 2) {
        return 1;
    }
    fs::path target = DeviceFiles::HostPath(call.argv.back());
    bool intoFolder = fs::is_directory(target);
    // Links are copied as links: one in the tree must not bring in what it leads to.
    fs::copy_options options = fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks;
    if (Has(flags, 'r') || Has(flags, 'R')) {
        options |= fs::copy_options::recursive;
    }
    int status = 0;
    for (size_t i = index; i + 1 < call.argv.size(); ++i) {
        fs::path source = DeviceFiles::HostPath(call.argv[i]);
        // When the target is not an existing folder, every source is copied onto the target path
        // itself.
        fs::path destination = intoFolder ? target / source.filename() : target;
        std::error_code error;
        fs::copy(source, destination, options, error);
        if (error) {
            status = 1;
        }
    }
    return status;
}

int Chmod(ProgramCall& call)
{
    size_t index = 0;
    TakeFlags(call.argv, index);
    if (call.argv.size() < index + 2) {
        return 1;
    }
    char* end = nullptr;
    // Base 8 with the whole word consumed: "755" gives 0755 (493), while "u+x" or "75x" is
    // refused.
    long mode = std::strtol(call.argv[index].c_str(), &end, 8);
    if (end == call.argv[index].c_str() || *end != '\0') {
        return 1;  // only octal modes are played
    }
    int status = 0;
    for (size_t i = index + 1; i < call.argv.size(); ++i) {
        if (DeviceFiles::ChangeMode(call.argv[i], static_cast<mode_t>(mode)) != 0) {
            status = 1;
        }
    }
    return status;
}

int Mkdir(ProgramCall& call)
{
    size_t index = 0;
    std::string flags = TakeFlags(call.argv, index);
    int status = 0;
    for (; index < call.argv.size(); ++index) {
        std::error_code error;
        fs::path host = DeviceFiles::HostPath(call.argv[index]);
        if (Has(flags, 'p')) {
            fs::create_directories(host, error);
        } else if (!fs::create_directory(host, error)) {
            status = 1;
        }
        if (error) {
            status = 1;
        }
    }
    return status;
}

int Ln(ProgramCall& call)
{
    size_t index = 0;
    std::string flags = TakeFlags(call.argv, index);
    // Exactly a target and a link name must follow the flags.
    if (call.argv.size() != index + 2) {
        return 1;
    }
    std::string target = call.argv[index];
    // An absolute target names a device path: point the link at its place in the device root.
    std::string linkTarget = (!target.empty() && target[0] == '/') ? MapPath(target) : target;
    fs::path link = DeviceFiles::HostPathOfEntry(call.argv[index + 1]);
    std::error_code error;
    if (Has(flags, 'f')) {
        // Any error from this removal is overwritten by the outcome of creating the link below.
        fs::remove(link, error);
    }
    if (Has(flags, 's')) {
        fs::create_symlink(linkTarget, link, error);
    } else {
        // A hard link needs the target's host file, so the target is mapped like any operand.
        fs::create_hard_link(DeviceFiles::HostPath(target), link, error);
    }
    return error ? 1 : 0;
}

int Touch(ProgramCall& call)
{
    for (size_t i = 1; i < call.argv.size(); ++i) {
        // Append mode creates a missing file and leaves an existing one's contents untouched.
        std::ofstream file(DeviceFiles::HostPath(call.argv[i]), std::ios::app);
        if (!file) {
            return 1;
        }
    }
    return 0;
}

int Waitfor(ProgramCall& call)
{
    if (call.argv.size() < 2) {
        return 1;
    }
    // A non-numeric time gives 0 seconds, which checks once and then fails.
    int seconds = call.argv.size() > 2 ? std::atoi(call.argv[2].c_str()) : kWaitforDefaultSeconds;
    // Converts to milliseconds: 5 seconds gives 5000. The result is clamped to INT32_MAX so the
    // int passed on cannot overflow.
    int64_t limit = std::min<int64_t>(static_cast<int64_t>(seconds) * 1000, INT32_MAX);
    if (WaitforPath(call.argv[1], static_cast<int>(limit), 100) == 0) {
        return 0;
    }
    call.output += "Unable to access " + call.argv[1] + "\n";
    return 1;
}

int Slay(ProgramCall& call)
{
    int status = 0;
    for (size_t i = 1; i < call.argv.size(); ++i) {
        const std::string& word = call.argv[i];
        if (word.empty() || word[0] == '-') {
            // These options take a value, and it is skipped along with them.
            if ((word == "-s" || word == "-p" || word == "-n") && i + 1 < call.argv.size()) {
                ++i;  // option with a value
            }
            continue;
        }
        if (Programs::IsRunning(word)) {
            // Slaying only clears the running mark; for a driver, MarkRunning also removes the
            // nodes it made.
            Programs::MarkRunning(word, false);
        } else {
            call.output += "slay: Unable to find process(es): " + word + "\n";
            status = 1;
        }
    }
    return status;
}

int Echo(ProgramCall& call)
{
    for (size_t i = 1; i < call.argv.size(); ++i) {
        call.output += (i > 1 ? " " : "") + call.argv[i];
    }
    call.output += "\n";
    return 0;
}

}  // namespace

int WaitforPath(const std::string& path, int maxMilliseconds, int pollMilliseconds)
{
    // At least 1 ms, so waited keeps growing and the loop ends.
    int64_t poll = pollMilliseconds > 0 ? pollMilliseconds : 1;
    for (int64_t waited = 0;; waited += poll) {
        // Due actions run before each check, so a node scheduled with Clock::After can appear.
        // With a 250 ms limit and 100 ms polls, checks fall at 0, 100, 200 and 300 ms, and the
        // call fails after the fourth.
        Clock::RunDueActions();
        if (DeviceFiles::Exists(path)) {
            return 0;
        }
        if (waited >= maxMilliseconds) {
            errno = ETIMEDOUT;
            return -1;
        }
        Clock::SleepMilliseconds(poll);
    }
}

void RegisterPosixTools()
{
    Programs::Register("rm", Rm);
    Programs::Register("cp", Cp);
    Programs::Register("chmod", Chmod);
    Programs::Register("mkdir", Mkdir);
    Programs::Register("ln", Ln);
    Programs::Register("touch", Touch);
    Programs::Register("sync", [](ProgramCall&) { return 0; });
    Programs::Register("waitfor", Waitfor);
    Programs::Register("slay", Slay);
    Programs::Register("echo", Echo);
    Programs::Register("true", [](ProgramCall&) { return 0; });
    Programs::Register("false", [](ProgramCall&) { return 1; });
    Programs::Register("exit", [](ProgramCall& call) {
        // Programs::Run keeps only the low byte, so "exit 256" yields 0.
        return call.argv.size() > 1 ? std::atoi(call.argv[1].c_str()) : 0;
    });
}

}  // namespace Platform
