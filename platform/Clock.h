#pragma once
// The one seam through which the program reads time and sleeps. Three modes:
// - real time (the default): the monotonic clock, and sleeps that wait;
// - virtual time (unit tests, or DEVICE_VIRTUAL_TIME=1): a sleep moves the clock on at once
//   instead of waiting, so long time-outs cost nothing and times are exact. Meant for one thread
//   that sleeps: a thread sleeping in a loop would run the clock away;
// - scaled time (whole-device runs, or DEVICE_TIME_SCALE=N): device time runs N times faster
//   than real time, and every sleep and time-out waits 1/N of its length, for any number of
//   threads. Every process of one device root runs on one time line, kept in the device root's
//   ".host/time-origin" by the first of them, so their clocks agree whenever each one started.
//
// Scheduled actions ("a driver's node appears 300 ms after its start") run as soon as the clock
// has passed their time and somebody reads the clock or sleeps. In virtual time the thread that
// moves the clock (a sleep, Advance) runs the actions its move made due before the move returns.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace Platform {

class Clock {
public:
    using Nanoseconds = std::chrono::nanoseconds;

    // CLOCK_MONOTONIC (real or virtual).
    static timespec MonotonicNow();
    static Nanoseconds Monotonic();

    static void Sleep(Nanoseconds duration);
    static void SleepMilliseconds(int64_t milliseconds) { Sleep(std::chrono::milliseconds(milliseconds)); }
    static void SleepMicroseconds(int64_t microseconds) { Sleep(std::chrono::microseconds(microseconds)); }
    // A sleep between two looks at something that may change at any time (an input line): as
    // Sleep, but in scaled time it lasts at least kShortestPoll of real time. A poll every few
    // hundred microseconds costs the host more than it tells; the device's own pace is unchanged.
    static constexpr Nanoseconds kShortestPoll = std::chrono::milliseconds(2);
    static void SleepPolling(Nanoseconds duration);

    static void UseVirtualTime(bool on);
    static bool IsVirtual();
    // Scaled time with the given factor (1 or less: real time), on the device root's time line
    // of that factor (a new one when the device root has none).
    static void UseScaledTime(double factor);
    // How long a wait of the given device time really takes (real: itself; scaled: 1/N of it;
    // virtual: nothing, the caller moves the clock on instead).
    static Nanoseconds RealDuration(Nanoseconds deviceTime);
    // Virtual time only: moves the clock on (runs due actions) and sets it to an absolute value.
    static void Advance(Nanoseconds duration);
    static void SetVirtualNow(Nanoseconds now);

    // Runs the action once the monotonic clock reaches now + delay.
    static void After(Nanoseconds delay, std::function<void()> action);
    // Runs the action once the monotonic clock reaches the given time (an expiry that must not
    // drift, such as the next period of a timer).
    static void At(Nanoseconds due, std::function<void()> action);
    static void RunDueActions();
    // Forgets scheduled actions and goes back to the start of virtual time.
    static void Reset();
};

// The QNX time and sleep calls of the program, routed through the seam.
unsigned Delay(unsigned milliseconds);
int Usleep(unsigned microseconds);
unsigned SleepSeconds(unsigned seconds);

}  // namespace Platform
