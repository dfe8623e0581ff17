/*
 * Runs a host program from an argument list, either as a child it waits for (Run) or in place of
 * the current process (Become). Set, OutputTo and ErrorsTo only record settings and return the
 * object so calls can be chained. Both run paths copy the arguments and build an environment from
 * the inherited entries with each setting swapped in. The two lists go as null-terminated pointer
 * arrays to posix_spawnp or execvpe, and the strings behind them must stay unchanged until the
 * call returns.
 */
#include "tools/run-device/HostCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace RunDevice {

namespace {

// The pointers stay valid only while the strings are neither changed nor moved, so callers fill
// the vector first and leave it alone afterwards.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

HostCommand& HostCommand::Set(const std::string& nameValue)
{
    settings_.push_back(nameValue);
    return *this;
}

HostCommand& HostCommand::OutputTo(const std::string& file)
{
    output_ = file;
    return *this;
}

HostCommand& HostCommand::ErrorsTo(const std::string& file)
{
    errors_ = file;
    return *this;
}

std::vector<char*> HostCommand::Environment(std::vector<std::string>& storage) const
{
    // An inherited entry is dropped when its text up to and including '=' matches a setting's
    // "NAME=". A setting "PATH=/opt" replaces "PATH=/bin" but keeps "PATHS=x". Settings are
    // appended after every kept entry.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& setting : settings_) {
            replaced = replaced || text.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0;
        }
        if (!replaced) {
            storage.push_back(text);
        }
    }
    storage.insert(storage.end(), settings_.begin(), settings_.end());
    return Pointers(storage);
}

int HostCommand::Run() const
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    // The output file takes precedence and the error file is then ignored. stderr is duplicated
    // from the newly opened stdout, so both streams go to one file, which is truncated on each
    // run.
    if (!output_.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), flags, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (!errors_.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), flags, 0644);
    }
    // Copied because Pointers needs writable strings and this method is const.
    std::vector<std::string> arguments = arguments_;
    std::vector<std::string> environment;
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Environment(environment);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return 127;
    }
    int status = 0;
    // Retried when a signal interrupts the wait; any other failure reports 127, as a failed start
    // does.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    // A signal death gives 128 plus the signal number, so signal 9 yields 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void HostCommand::Become() const
{
    std::vector<std::string> arguments = arguments_;
    std::vector<std::string> environment;
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Environment(environment);
    // execvpe returns only on failure, and this method then just returns.
    execvpe(argv[0], argv.data(), envp.data());
}

}  // namespace RunDevice
