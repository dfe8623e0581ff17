#pragma once
// Locks for memory shared between processes, of the sizes shared layouts give them on the device:
// 8 bytes for a mutex and 8 for a condition variable (glibc's are 40 and 48). Both are futex words
// of our own; all zero bytes are an unlocked mutex and a condition nobody waits on, so a fresh
// shared-memory object needs no set-up. A process that dies holding a mutex does not block the
// others, whatever moment it dies at: the next locker takes the mutex over and is told so
// (EOWNERDEAD), as with a robust mutex.
//
// A mutex is held by a process, not by a thread: a second thread of the holder's process waits
// like any other locker (locking twice from one thread never returns), and any thread of the
// holder's process may unlock it. A forked child does not hold what its parent held.
//
// Timed waits take a deadline on the monotonic clock of the clock seam; between processes only
// real (or scaled) time means the same to both sides.

#include <chrono>
#include <cstdint>

namespace Platform {

struct SharedMutex {
    // Who holds it, 0 when free: the holder's pid together with a mark of its start, so that
    // taking and releasing are each one compare-and-swap of this word (see SharedLock.cpp).
    uint32_t owner;
    // Lockers asleep on the owner word; the unlock wakes one when there are any. A locker killed
    // in its sleep stays counted, which costs later unlocks a needless wake and nothing else.
    uint32_t waiters;
};
static_assert(sizeof(SharedMutex) == 8, "a shared mutex takes 8 bytes");

struct SharedCondition {
    uint32_t sequence;  // moves on at every signal and broadcast
    uint32_t waiters;
};
static_assert(sizeof(SharedCondition) == 8, "a shared condition takes 8 bytes");

// Sets the lock to its all-zero start.
void SharedMutexInit(SharedMutex& mutex);
// 0; EOWNERDEAD when the mutex was taken over from a process that died holding it (the caller
// now holds it and should check what it guards).
int SharedMutexLock(SharedMutex& mutex);
// 0, or EBUSY; EOWNERDEAD (and held) as with SharedMutexLock when its holder died.
int SharedMutexTryLock(SharedMutex& mutex);
// 0, or EPERM when the caller's process does not hold it.
int SharedMutexUnlock(SharedMutex& mutex);
// The pid of the process holding it, 0 when free.
int SharedMutexHolder(const SharedMutex& mutex);

void SharedConditionInit(SharedCondition& condition);
// Releases the mutex, waits for a signal or broadcast, takes the mutex again. 0 (or EOWNERDEAD
// from taking the mutex again).
int SharedConditionWait(SharedCondition& condition, SharedMutex& mutex);
// The same with a deadline: ETIMEDOUT when it passed first.
int SharedConditionWaitUntil(SharedCondition& condition, SharedMutex& mutex, std::chrono::nanoseconds monotonicDeadline);
int SharedConditionSignal(SharedCondition& condition);
int SharedConditionBroadcast(SharedCondition& condition);

}  // namespace Platform
