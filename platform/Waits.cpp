/*
 * Implements timed semaphore waits that follow the clock mode. Real and scaled time wait on the
 * host monotonic clock for the scaled time-out. Virtual time waits at most one short real slice,
 * then moves the clock on.
 */
#include "platform/Waits.h"

#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace Platform {

namespace {

int WaitReal(sem_t* semaphore, std::chrono::nanoseconds timeout)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Whole seconds carry into tv_sec: 0.9 s plus a 1.3 s time-out gives 2 s and 0.2 s.
    long long total = deadline.tv_nsec + timeout.count();
    deadline.tv_sec += static_cast<time_t>(total / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(total % 1000000000LL);
    int result;
    do {
        result = sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

int SemaphoreWaitFor(sem_t* semaphore, std::chrono::nanoseconds timeout)
{
    if (timeout.count() < 0) {
        timeout = std::chrono::nanoseconds(0);
    }
    if (!Clock::IsVirtual()) {
        return WaitReal(semaphore, Clock::RealDuration(timeout));
    }
    std::chrono::nanoseconds slice = std::min<std::chrono::nanoseconds>(timeout, kVirtualWaitSlice);
    if (WaitReal(semaphore, slice) == 0) {
        return 0;
    }
    // The clock moves by the full time-out, not by what remains after the slice.
    Clock::Sleep(timeout);
    errno = ETIMEDOUT;
    return -1;
}

}  // namespace Platform
