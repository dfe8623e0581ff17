#pragma once
// The host form of the POSIX timers the program arms: timers on the monotonic clock that notify
// by pulse (or not at all), one pulse per expiry.
//
// Each time a timer is armed it is settled how its expiries come:
// - in virtual time, as scheduled actions of the clock: an expiry fires when the clock is moved
//   past it (Clock::Advance, or a sleep), every expiry the clock passed in its turn, and each
//   pulse is handed over to the receiving thread before the clock call returns (Channels.h);
// - in real and scaled time, from one delivery thread that waits on a condition variable until
//   the next expiry is due (in scaled time 1/N of the device time).
//
// Calls return -1 with errno on failure, as the platform calls do.

#include "platform/Channels.h"

#include <ctime>

namespace Platform {

// Stands for timer_t.
using TimerId = int;

// timer_create(): only CLOCK_MONOTONIC, with a pulse or no notification (-1 with errno EINVAL
// otherwise, and for a null event: signals are not played); EAGAIN when no more timers may be
// made. The timer starts unarmed.
int TimerCreate(clockid_t clock, const SigEvent* event, TimerId* id);
// timer_settime(): a first expiry of zero disarms; otherwise the first expiry is after it_value
// (flags 0) or at it_value on the monotonic clock (TIMER_ABSTIME; a time already passed expires
// at once), then once every it_interval (zero: once only). The time left and the interval before
// the call go to old when it is given. -1 with errno EINVAL for an unknown timer or nanoseconds
// out of range.
int TimerSettime(TimerId id, int flags, const itimerspec* value, itimerspec* old);
// timer_delete(): disarms and forgets the timer; a pulse already queued stays queued.
int TimerDelete(TimerId id);

// Simulated exhaustion of the timers: at most count timers at once (negative: no limit, the
// start value). For tests of set-up failures.
void LimitTimers(int count);
// Deletes every timer and forgets the limit. Runs with the simulation reset.
void ResetTimers();

}  // namespace Platform
