#pragma once
// A forked child process for tests of what processes share. The child runs the body in real time
// (time in another process does not follow this one's virtual clock) and ends with _exit of the
// body's result, so it runs none of the test program's exit handlers. Whatever the child checks
// it reports through that result or memory shared with the parent, never through gtest.

#include "platform/Clock.h"
#include "tests/support/Eventually.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace TestSupport {

class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body)
    {
        pid_ = fork();
        if (pid_ == 0) {
            Platform::Clock::UseVirtualTime(false);
            _exit(body());
        }
    }
    ~ChildProcess()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Kill() const { kill(pid_, SIGKILL); }

    // The child's exit status; 128 + the signal that ended it; -1 when it has not ended within
    // the real time given (it is then killed).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        reaped_ = true;
        return WaitForChild(pid_, limit);
    }

    // The same for any forked child.
    static int WaitForChild(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        int status = 0;
        pid_t done = 0;
        Eventually([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
        if (done != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Anonymous memory shared with the children forked after it is made, zero at the start.
template <typename T>
class SharedArea {
public:
    SharedArea()
    {
        void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        area_ = memory == MAP_FAILED ? nullptr : static_cast<T*>(memory);
    }
    ~SharedArea()
    {
        if (area_) {
            munmap(area_, sizeof(T));
        }
    }
    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;

    T* operator->() const { return area_; }
    T& operator*() const { return *area_; }
    bool Valid() const { return area_ != nullptr; }

private:
    T* area_ = nullptr;
};

}  // namespace TestSupport
