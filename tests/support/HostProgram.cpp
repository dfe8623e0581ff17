#include "tests/support/HostProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace TestSupport {

const char* const kEmulatedStartTime =
    "under qemu-arm a process reads a start time of the emulator's in /proc/self/stat, unlike other processes";

bool RunsUnderEmulator() { return BUILD_PROGRAM_EMULATOR[0] != '\0'; }

std::vector<std::string> BuildProgram(const std::string& path)
{
    const std::string emulator = BUILD_PROGRAM_EMULATOR;
    if (emulator.empty()) {
        return {path};
    }
    return {emulator, path};
}

int RunHostProgram(const std::vector<std::string>& words, const std::string& outputHostPath)
{
    if (words.empty()) {
        return -1;
    }
    std::vector<std::string> copies(words);
    std::vector<char*> argv;
    for (std::string& word : copies) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const char* output = outputHostPath.empty() ? "/dev/null" : outputHostPath.c_str();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace TestSupport
