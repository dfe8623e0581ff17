/*
 * The constructor starts a watcher thread that waits up to limit_ for done_. The destructor sets
 * done_ under the mutex, notifies and joins. If the limit passes first, the watcher reports to
 * stderr and ends the process. watcher_ is the last member, so the others are set before the
 * thread runs.
 */
#include "tests/support/Deadline.h"

#include "tests/support/HostProgram.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace TestSupport {

std::chrono::seconds ForThisBuild(std::chrono::seconds limit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    // For example, the 120 s default becomes 480 s.
    return kSanitized || RunsUnderEmulator() ? 4 * limit : limit;
}

Deadline::Deadline(std::string waitingFor, std::chrono::seconds limit)
    : waitingFor_(std::move(waitingFor)), limit_(ForThisBuild(limit)), watcher_([this] { Watch(); })
{
}

Deadline::~Deadline()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
}

void Deadline::Watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a notify that comes before the wait begins, and spurious wakeups.
    if (ended_.wait_for(lock, limit_, [this] { return done_; })) {
        return;
    }
    // Standard output may be captured by the test at this moment: standard error is not.
    std::fprintf(stderr, "FAILED at the deadline: waited %lld s of real time for %s; the test program ends here\n",
                 static_cast<long long>(limit_.count()), waitingFor_.c_str());
    std::fflush(stderr);
    // _Exit skips exit handlers and destructors, which could block on threads stuck in the
    // program.
    std::_Exit(1);
}

}  // namespace TestSupport
