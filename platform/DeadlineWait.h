#pragma once
// A wait for something up to a deadline of the clock seam's monotonic clock, made of real waits
// (a futex, poll, a condition variable) of the lengths it gives. In real and scaled time the real
// waits add up to the device time left (scaled: 1/N of it). In virtual time they add up to one
// short slice (kVirtualWaitSlice), so that another thread or process can still answer; once that
// is used up the clock is moved on to the deadline and the wait has expired, as the sleeps of the
// seam do.

#include <chrono>

namespace Platform {

class DeadlineWait {
public:
    // A wait with no deadline: it never expires.
    DeadlineWait() = default;
    explicit DeadlineWait(std::chrono::nanoseconds monotonicDeadline);

    bool HasDeadline() const { return hasDeadline_; }
    // The next real wait: at most longest, and no longer than what is left.
    std::chrono::nanoseconds NextRealWait(std::chrono::nanoseconds longest) const;
    // Whether the deadline has passed. In virtual time this moves the clock on to the deadline
    // once the real slice is used up; call it with no lock held that a scheduled action may take.
    bool Expired();

private:
    bool hasDeadline_ = false;
    bool virtual_ = false;
    std::chrono::nanoseconds deadline_{0};
    std::chrono::steady_clock::time_point realEnd_{};
};

}  // namespace Platform
