#pragma once
// Timed waits on the clock seam. In real and scaled time they wait as the platform call would
// (scaled: 1/N of the time-out); in virtual time they wait a short real moment (so records
// written by another thread are still seen) and then move the clock on by the whole time-out.

#include <semaphore.h>

#include <chrono>

namespace Platform {

// sem_clockwait on CLOCK_MONOTONIC until now + timeout: 0 when the semaphore was taken, -1 with
// errno (ETIMEDOUT) otherwise.
int SemaphoreWaitFor(sem_t* semaphore, std::chrono::nanoseconds timeout);

// The longest real wait that stands for a virtual one.
constexpr std::chrono::milliseconds kVirtualWaitSlice{50};

}  // namespace Platform
