/*
 * Turns a deadline on the seam's monotonic clock into a fixed steady_clock end (realEnd_) when the
 * wait is made. NextRealWait measures only host time against that end, while Expired checks the
 * seam's clock first and then the real end.
 */
#include "platform/DeadlineWait.h"

#include "platform/Clock.h"
#include "platform/Waits.h"

#include <algorithm>

namespace Platform {

DeadlineWait::DeadlineWait(std::chrono::nanoseconds monotonicDeadline)
    : hasDeadline_(true), virtual_(Clock::IsVirtual()), deadline_(monotonicDeadline)
{
    // A deadline already past leaves zero, so realEnd_ is now and the first Expired returns true.
    // Virtual example: a deadline 5 s ahead waits only min(5 s, kVirtualWaitSlice) of real time.
    std::chrono::nanoseconds left = std::max(deadline_ - Clock::Monotonic(), std::chrono::nanoseconds(0));
    std::chrono::nanoseconds real = virtual_ ? std::min<std::chrono::nanoseconds>(left, kVirtualWaitSlice)
                                             : Clock::RealDuration(left);
    realEnd_ = std::chrono::steady_clock::now() + real;
}

std::chrono::nanoseconds DeadlineWait::NextRealWait(std::chrono::nanoseconds longest) const
{
    if (!hasDeadline_) {
        return longest;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(realEnd_ - std::chrono::steady_clock::now());
    // Clamped at zero, so a wait past realEnd_ asks for no wait rather than a negative one.
    return std::max(std::min(left, longest), std::chrono::nanoseconds(0));
}

bool DeadlineWait::Expired()
{
    if (!hasDeadline_) {
        return false;
    }
    std::chrono::nanoseconds now = Clock::Monotonic();
    if (now >= deadline_) {
        return true;
    }
    if (std::chrono::steady_clock::now() < realEnd_) {
        return false;
    }
    // The clock is moved only if virtual time was on when the wait was made and still is; Sleep
    // moves it by the remainder and runs the actions that makes due.
    if (virtual_ && Clock::IsVirtual()) {
        Clock::Sleep(deadline_ - now);
    }
    return true;
}

}  // namespace Platform
