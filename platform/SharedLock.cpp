#include "SharedLock.h"

#include "DeadlineWait.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

// The mutex is the classic three-state futex lock (0 free, 1 held, 2 held with waiters); the
// holder's pid sits beside it. Robust lists do not fit 8 bytes, so a dead holder is found this way
// instead: a locker that has waited kOwnerCheck without getting the lock looks whether the
// holder's process still runs (kill(pid, 0), and /proc for a zombie nobody has reaped yet). When it
// is gone, the first waiter to swap the recorded pid for its own has the lock and reports
// EOWNERDEAD. A holder that dies in the few instructions between taking the state and writing its
// pid leaves no pid behind, and that lock is not recovered.
//
// The condition is a sequence number that waiters sleep on: a waiter reads it while still holding
// the mutex, so a signal given after the mutex is released always changes it and the futex wait
// returns at once (no lost wake-up). Futexes are used without FUTEX_PRIVATE_FLAG, so the words
// work between processes mapping the same object.

namespace Platform {

namespace {

constexpr std::chrono::milliseconds kOwnerCheck{10};
// Longest single futex wait of a timed condition wait; the deadline decides the rest.
constexpr std::chrono::milliseconds kLongestWait{100};

uint32_t Load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }
void Store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_SEQ_CST); }
uint32_t Exchange(uint32_t& word, uint32_t value) { return __atomic_exchange_n(&word, value, __ATOMIC_SEQ_CST); }
bool CompareExchange(uint32_t& word, uint32_t& expected, uint32_t value)
{
    return __atomic_compare_exchange_n(&word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Sleeps while the word holds the value, for at most the real timeout (negative: no limit).
void FutexWait(uint32_t& word, uint32_t value, std::chrono::nanoseconds timeout)
{
    timespec relative{};
    timespec* limit = nullptr;
    if (timeout.count() >= 0) {
        relative.tv_sec = static_cast<time_t>(timeout.count() / 1000000000LL);
        relative.tv_nsec = static_cast<long>(timeout.count() % 1000000000LL);
        limit = &relative;
    }
    syscall(SYS_futex, &word, FUTEX_WAIT, value, limit, nullptr, 0);
}

void FutexWake(uint32_t& word, int count) { syscall(SYS_futex, &word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

// Whether a process zombie or gone: state letter after the command's closing parenthesis.
bool IsZombie(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

bool ProcessGone(pid_t pid)
{
    if (kill(pid, 0) == 0 || errno == EPERM) {
        return IsZombie(pid);
    }
    return errno == ESRCH;
}

// Takes the mutex over when its recorded holder has died.
bool TakeOverFromDead(SharedMutex& mutex, uint32_t self)
{
    uint32_t holder = Load(mutex.owner);
    if (holder == 0 || holder == self || !ProcessGone(static_cast<pid_t>(holder))) {
        return false;
    }
    if (!CompareExchange(mutex.owner, holder, self)) {
        return false;
    }
    // Others may wait on it: the unlock must wake them.
    Store(mutex.state, 2);
    return true;
}

}  // namespace

void SharedMutexInit(SharedMutex& mutex)
{
    Store(mutex.state, 0);
    Store(mutex.owner, 0);
}

int SharedMutexLock(SharedMutex& mutex)
{
    uint32_t self = static_cast<uint32_t>(getpid());
    uint32_t state = 0;
    if (!CompareExchange(mutex.state, state, 1)) {
        if (state != 2) {
            state = Exchange(mutex.state, 2);
        }
        while (state != 0) {
            if (TakeOverFromDead(mutex, self)) {
                return EOWNERDEAD;
            }
            FutexWait(mutex.state, 2, kOwnerCheck);
            state = Exchange(mutex.state, 2);
        }
    }
    Store(mutex.owner, self);
    return 0;
}

int SharedMutexTryLock(SharedMutex& mutex)
{
    uint32_t self = static_cast<uint32_t>(getpid());
    uint32_t state = 0;
    if (CompareExchange(mutex.state, state, 1)) {
        Store(mutex.owner, self);
        return 0;
    }
    return TakeOverFromDead(mutex, self) ? EOWNERDEAD : EBUSY;
}

int SharedMutexUnlock(SharedMutex& mutex)
{
    if (Load(mutex.state) == 0 || Load(mutex.owner) != static_cast<uint32_t>(getpid())) {
        return EPERM;
    }
    Store(mutex.owner, 0);
    if (Exchange(mutex.state, 0) == 2) {
        FutexWake(mutex.state, 1);
    }
    return 0;
}

void SharedConditionInit(SharedCondition& condition)
{
    Store(condition.sequence, 0);
    Store(condition.waiters, 0);
}

namespace {

int Wait(SharedCondition& condition, SharedMutex& mutex, DeadlineWait& wait)
{
    __atomic_add_fetch(&condition.waiters, 1, __ATOMIC_SEQ_CST);
    uint32_t sequence = Load(condition.sequence);
    int result = SharedMutexUnlock(mutex);
    if (result != 0) {
        __atomic_sub_fetch(&condition.waiters, 1, __ATOMIC_SEQ_CST);
        return result;
    }
    bool timedOut = false;
    while (Load(condition.sequence) == sequence) {
        if (wait.Expired()) {
            timedOut = true;
            break;
        }
        std::chrono::nanoseconds timeout = wait.HasDeadline() ? wait.NextRealWait(kLongestWait)
                                                              : std::chrono::nanoseconds(-1);
        FutexWait(condition.sequence, sequence, timeout);
    }
    __atomic_sub_fetch(&condition.waiters, 1, __ATOMIC_SEQ_CST);
    result = SharedMutexLock(mutex);
    if (result != 0) {
        return result;
    }
    return timedOut ? ETIMEDOUT : 0;
}

}  // namespace

int SharedConditionWait(SharedCondition& condition, SharedMutex& mutex)
{
    DeadlineWait forever;
    return Wait(condition, mutex, forever);
}

int SharedConditionWaitUntil(SharedCondition& condition, SharedMutex& mutex, std::chrono::nanoseconds monotonicDeadline)
{
    DeadlineWait wait(monotonicDeadline);
    return Wait(condition, mutex, wait);
}

int SharedConditionSignal(SharedCondition& condition)
{
    __atomic_add_fetch(&condition.sequence, 1, __ATOMIC_SEQ_CST);
    if (Load(condition.waiters) > 0) {
        FutexWake(condition.sequence, 1);
    }
    return 0;
}

int SharedConditionBroadcast(SharedCondition& condition)
{
    __atomic_add_fetch(&condition.sequence, 1, __ATOMIC_SEQ_CST);
    if (Load(condition.waiters) > 0) {
        FutexWake(condition.sequence, INT_MAX);
    }
    return 0;
}

}  // namespace Platform
