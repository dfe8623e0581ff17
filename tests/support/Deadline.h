#pragma once
// A deadline of real time for a test that waits on the program: a boot of the controller, a
// screen's loop, a program of the build. The program's waits run on its own clock, which a test
// runs virtually, so a wrong branch that waits for a person who never comes spins there for good;
// once the deadline has passed, the test fails there, saying what it was waiting for, instead of
// waiting for ctest's time-out. A thread stuck in the program cannot be stopped and the test's
// fixture goes when it returns, so the test program ends at once, with status 1; ctest runs each
// test on its own, so no other test's result goes with it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// How long one wait on the program may take by default: a boot takes a second or two, a few more
// on a loaded machine.
constexpr std::chrono::seconds kProgramDeadline{120};

// A limit of real time as this build needs it: four times as long in a sanitized build or under
// the emulator of a cross build, whose programs run several times slower.
std::chrono::seconds ForThisBuild(std::chrono::seconds limit);

class Deadline {
public:
    // Watches from now, for the limit as this build needs it (ForThisBuild); what is waited for
    // is said in the failure ("the boot to end").
    explicit Deadline(std::string waitingFor, std::chrono::seconds limit = kProgramDeadline);
    // The wait ended in time.
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    void Watch();

    std::string waitingFor_;
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace TestSupport
