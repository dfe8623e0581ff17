/*
 * Runs the power-cut file system's program as a child process for one test mount and reads back
 * what it recorded. Mount spawns the program over the backing folder and polls
 * /proc/self/mountinfo until the mount point appears or the child ends. Unmount lazily unmounts,
 * then reaps the child, killing it when it outlasts its deadline. program_ is the pid while a
 * child runs and -1 otherwise, so Unmount and the destructor do nothing once it is reaped.
 * Operations and Cut only reread the trace file that the program wrote next to the mount point.
 */
#include "tests/support/PowerCutMount.h"

#include "tests/support/Eventually.h"
#include "tests/support/HostProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kMountDeadline{10};
constexpr std::chrono::seconds kEndDeadline{20};

// The fifth field of a mountinfo line is the mount point, so the loop reads five words and
// compares the last one read; a shorter line compares whichever word came last.
bool Mounted(const std::string& mountPoint)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream words(line);
        std::string word;
        for (int i = 0; i < 5 && words >> word; ++i) {
        }
        if (word == mountPoint) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PowerCutMount::Available(std::string& reason)
{
    // Cached for the whole process: -1 not yet tried, 0 unavailable (with why), 1 available; later
    // calls only copy the cached reason.
    static int known = -1;
    static std::string why;
    if (known < 0) {
        known = 0;
        if (std::string(POWERCUT_FS_PROGRAM).empty()) {
            why = "the build has no libfuse3 (Debian's libfuse3-dev), so no power-cut file system";
        } else if (RunsUnderEmulator()) {
            why = "a cross build's FUSE program would run under the emulator";
        } else {
            const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
            if (device < 0) {
                why = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
            } else {
                ::close(device);
                const char* roots = std::getenv("TEST_ROOTS");
                // A trial folder under TEST_ROOTS, or the temporary folder when that is unset or
                // empty, made unique per process by the pid suffix.
                const std::string trial = (roots && *roots ? std::string(roots) : fs::temp_directory_path().string()) +
                                          "/powercut-trial-" + std::to_string(getpid());
                PowerCutMount mount;
                std::string error;
                // A real mount and unmount is the only test that covers permissions; error carries
                // the reason from whichever of the two failed first.
                if (!mount.Mount(trial + "/backing/flash", trial + "/mount", Options(), error) || !mount.Unmount(error)) {
                    why = "a FUSE file system cannot be mounted here: " + error;
                } else {
                    known = 1;
                }
                std::error_code ignored;
                // The trial tree goes whether the trial worked or not, and a failure to remove it
                // is ignored.
                fs::remove_all(trial, ignored);
            }
        }
    }
    reason = why;
    return known == 1;
}

std::string PowerCutMount::SyncfsPreload() { return std::string("LD_PRELOAD=") + POWERCUT_SYNCFS_LIBRARY; }

PowerCutMount::~PowerCutMount()
{
    std::string error;
    // The error is dropped, since a destructor cannot report it; with no running program this does
    // nothing.
    Unmount(error);
}

bool PowerCutMount::Mount(const std::string& backing, const std::string& mountPoint, const Options& options,
                          std::string& error)
{
    std::error_code made;
    fs::create_directories(backing, made);
    fs::create_directories(mountPoint, made);
    // Canonical, so the path matches the absolute form that mountinfo lists and Mounted can find
    // it.
    mountPoint_ = fs::canonical(mountPoint, made).string();
    // The trace and the program's output sit beside the mount point (for example /t/mount.trace
    // and /t/mount.output), outside the mounted tree.
    tracePath_ = mountPoint_ + ".trace";
    std::vector<std::string> words = {POWERCUT_FS_PROGRAM, backing, mountPoint_, "--trace", tracePath_};
    if (options.cutAt >= 0) {
        words.push_back("--cut-at");
        words.push_back(std::to_string(options.cutAt));
    }
    if (options.torn) {
        words.push_back("--torn");
    }
    if (options.kill) {
        words.push_back("--kill");
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        // The pointers lead into the strings held by words, which stay unchanged until posix_spawn
        // has copied the arguments.
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const std::string output = mountPoint_ + ".output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing, and its stdout and stderr both go to the output file, which Mount
    // quotes when the program ends early.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number rather than setting errno.
    if (spawned != 0) {
        error = std::string("powercut-fs could not be started: ") + std::strerror(spawned);
        return false;
    }
    program_ = pid;
    int status = 0;
    bool ended = false;
    const bool up = Eventually(
        [&] {
            // Reaping the child in the same check ends the wait early when the program dies before
            // mounting; ended then wins over up, because the check returns true in both cases.
            if (waitpid(program_, &status, WNOHANG) == program_) {
                ended = true;
                return true;
            }
            return Mounted(mountPoint_);
        },
        kMountDeadline);
    if (ended) {
        // Already reaped, so Unmount must not wait for this pid again.
        program_ = -1;
        std::ifstream text(output);
        std::ostringstream said;
        said << text.rdbuf();
        error = "powercut-fs ended before its mount stood: " + said.str();
        return false;
    }
    if (!up) {
        error = "no mount on " + mountPoint_ + " after " + std::to_string(kMountDeadline.count()) + " s";
        std::string ignored;
        // Stops and reaps the program that never mounted, so no child is left behind.
        Unmount(ignored);
        return false;
    }
    return true;
}

bool PowerCutMount::Unmount(std::string& error)
{
    if (program_ < 0) {
        return true;
    }
    if (Mounted(mountPoint_)) {
        // Lazy unmount (-z), so the program can end even while something still holds files open on
        // the mount.
        RunHostProgram({"/usr/bin/fusermount3", "-u", "-z", mountPoint_});
    }
    int status = 0;
    pid_t done = 0;
    // waitpid returns 0 while the child still runs and the pid or -1 once it has ended or cannot
    // be waited for.
    if (!Eventually([&] { return (done = waitpid(program_, &status, WNOHANG)) != 0; }, kEndDeadline)) {
        ::kill(program_, SIGKILL);
        // A blocking wait after SIGKILL reaps the child, so no zombie stays.
        waitpid(program_, &status, 0);
        program_ = -1;
        error = "powercut-fs did not end within " + std::to_string(kEndDeadline.count()) + " s of its unmount";
        return false;
    }
    program_ = -1;
    // A waitpid failure, a signal or any nonzero exit code counts as failure; status is reported
    // raw.
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "powercut-fs ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

std::vector<std::string> PowerCutMount::Operations() const
{
    std::vector<std::string> operations;
    std::ifstream trace(tracePath_);
    std::string line;
    while (std::getline(trace, line)) {
        // Only lines that start with a digit are operations, and each keeps the text after its
        // first space: "12 rename" gives "rename"; a line with no space is kept whole, since npos
        // + 1 wraps to 0.
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            operations.push_back(line.substr(line.find(' ') + 1));
        }
    }
    return operations;
}

bool PowerCutMount::Cut() const
{
    std::ifstream trace(tracePath_);
    std::string line;
    while (std::getline(trace, line)) {
        // Any trace line that starts with "cut " means the power went during the mount.
        if (line.compare(0, 4, "cut ") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace TestSupport
