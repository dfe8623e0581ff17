/*
 * Runs one host program to its end and reports whether it started and exited with 0, its wall time
 * and its peak resident size. RunHostCommand builds argv and an environment from the inherited
 * entries Left keeps, followed by the command's settings. It sets the child's standard streams
 * through spawn file actions, resets this process's peak, then spawns and waits. FindOnPath gives
 * a full path suited to words[0].
 */
#include "bench/HostCommand.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// True when the environment entry "NAME=value" is one the command is not to inherit.
bool Left(const char* entry, const HostCommand& command)
{
    const size_t length = std::strcspn(entry, "=");
    for (const std::string& setting : command.settings) {
        // Names must match in full because compare also weighs lengths: a setting "PATH=x" drops
        // "PATH=..." but not "PATHX=...".
        if (setting.compare(0, setting.find('='), entry, length) == 0) {
            return true;
        }
    }
    for (const std::string& name : command.unset) {
        if (name.compare(0, std::string::npos, entry, length) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CommandResult RunHostCommand(const HostCommand& command)
{
    CommandResult result;
    if (command.words.empty()) {
        return result;
    }
    // posix_spawn takes non-const strings, so the words are copied and kept alive past the spawn;
    // words[0] is used as the path, with no PATH search.
    std::vector<std::string> words(command.words);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings(command.settings);
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!Left(*entry, command)) {
            environment.push_back(*entry);
        }
    }
    // Settings go last, and since their names were dropped above, each overridden name appears
    // once.
    for (std::string& setting : settings) {
        environment.push_back(&setting[0]);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, command.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!command.outputOnly) {
        // The dup2 runs after the open, so standard error shares standard output's file and
        // offset.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    ForgetOwnPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    struct rusage usage = {};
    // On a failed spawn or wait, status stays -1 and usage stays zero, so succeeded is false and
    // peakKiB is 0; seconds is still set.
    result.started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0;
    if (result.started) {
        result.started = ::wait4(pid, &status, 0, &usage) == pid;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    result.succeeded = result.started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakKiB = usage.ru_maxrss;
    return result;
}

void ForgetOwnPeakMemory()
{
    malloc_trim(0);
    // "5" resets the peak resident size of the process to its present size.
    const int descriptor = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    // Where the file is missing or cannot be opened, only the trim takes effect.
    if (descriptor >= 0) {
        const ssize_t written = ::write(descriptor, "5", 1);
        (void)written;
        ::close(descriptor);
    }
}

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= also visits the empty field after a trailing ':', so "/a:" tries "/a" and then ".".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}
