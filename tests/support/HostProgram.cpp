/*
 * Starts a host program with posix_spawn, with standard input from /dev/null and output and error
 * in one file, then polls waitpid until it exits or a deadline adjusted for this build passes.
 * BuildProgram puts the emulator configured at build time in front of the path, and an empty
 * emulator marks a native build.
 */
#include "tests/support/HostProgram.h"

#include "tests/support/Deadline.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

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

int RunHostProgram(const std::vector<std::string>& words, const std::string& outputHostPath, std::chrono::seconds limit)
{
    if (words.empty()) {
        return -1;
    }
    // posix_spawn takes non-const char*, so argv points into these copies, which live until the
    // spawn.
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
    // File actions run in order, so descriptor 2 duplicates the already opened 1, and both share
    // one file and offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // argv[0] is used as a path and is not searched for in PATH.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    pid_t done = 0;
    // The limit is adjusted for this build first, and the note below reports the adjusted value.
    limit = ForThisBuild(limit);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // waitpid with WNOHANG returns 0 while the child runs, its pid once the child ends, and -1 on
    // error.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // The blocking wait reaps the killed child.
        waitpid(pid, &status, 0);
        const std::string note = words[0] + " did not end within " + std::to_string(limit.count()) +
                                 " s of real time and was killed";
        if (outputHostPath.empty()) {
            std::fprintf(stderr, "%s\n", note.c_str());
        } else {
            std::ofstream(outputHostPath, std::ios::app) << "\n" << note << "\n";
        }
        return -1;
    }
    // A waitpid error and a death by signal both give -1.
    if (done != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace TestSupport
