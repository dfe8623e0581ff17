#include "platform/SharedLock.h"

#include "platform/DeadlineWait.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The mutex is one word that names its holder: 0 when free, else the holder's pid in the low 22
// bits (Linux keeps every pid below 2^22) and a 10-bit mark of the holder's start time above
// them. Taking it is one compare-and-swap from 0 to the caller's word, releasing one from the
// caller's word to 0, so a holder killed at any moment leaves either a free mutex or its own
// word. A dead holder's word is taken over by a compare-and-swap from that word to the locker's;
// of several lockers that find the holder dead, only one wins. Robust lists do not fit 8 bytes,
// so a locker finds a dead holder by looking: the pid gone (kill(pid, 0)), a zombie nobody has
// reaped yet, or a live process whose start mark differs, which has taken over the pid of the
// dead one (pids are reused, within seconds where pid_max is 32768). A mark that matches by
// chance (1 in 1023 on a reused pid) leaves the mutex to wait for that process to end. A mark of
// 0 means the start time could not be read; such a word is judged by its pid alone.
//
// That chance would also give a process its own word in a mutex a dead predecessor held. But a
// process knows what it holds: each keeps the mutexes it holds in a list of its own (taking,
// releasing and the look at the list are done under one lock of the process), and its own word
// in a mutex not on the list is a dead predecessor's, taken over like any dead holder's.
//
// Lockers sleep on the owner word with a futex; the waiters count tells the unlock whether to
// wake one. Each sleep ends after kOwnerCheck at the latest: a locker whose holder has not moved
// on since its last look checks whether the holder still lives, and a wake-up taken by a waiter
// that was killed before it could use it costs the others no more than that.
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

constexpr unsigned kPidBits = 22;
constexpr uint32_t kPidMask = (1u << kPidBits) - 1;
constexpr uint32_t kMarkCount = 1u << (32 - kPidBits);

uint32_t Load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }
void Store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_SEQ_CST); }
bool CompareExchange(uint32_t& word, uint32_t& expected, uint32_t value)
{
    return __atomic_compare_exchange_n(&word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Sleeps while the word holds the value, for at most the real timeout (negative: no limit).
// The raw call reads the kernel's own timespec, two longs, whatever width the C library gives
// time_t (on 32-bit ARM with 64-bit time the library's is wider; it translates its own calls only).
struct FutexTimespec {
    long tv_sec;
    long tv_nsec;
};

void FutexWait(uint32_t& word, uint32_t value, std::chrono::nanoseconds timeout)
{
    FutexTimespec relative{};
    FutexTimespec* limit = nullptr;
    if (timeout.count() >= 0) {
        relative.tv_sec = static_cast<long>(timeout.count() / 1000000000LL);
        relative.tv_nsec = static_cast<long>(timeout.count() % 1000000000LL);
        limit = &relative;
    }
    syscall(SYS_futex, &word, FUTEX_WAIT, value, limit, nullptr, 0);
}

void FutexWake(uint32_t& word, int count) { syscall(SYS_futex, &word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

struct ProcessState {
    char state;          // R, S, D, Z (zombie), X (dead), ...
    uint64_t startTime;  // clock ticks after the host's boot
};

// The state letter and start time from /proc/<pid>/stat: fields 3 and 22, counted after the
// command's closing parenthesis (the command itself may hold spaces and parentheses).
bool ReadProcessState(pid_t pid, ProcessState& out)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[1024];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    const char* end = std::strrchr(text, ')');
    if (end == nullptr || end[1] != ' ' || end[2] == '\0') {
        return false;
    }
    out.state = end[2];
    const char* field = end + 2;
    for (int skip = 0; skip < 19; ++skip) {
        field = std::strchr(field, ' ');
        if (field == nullptr) {
            return false;
        }
        ++field;
    }
    char* after = nullptr;
    out.startTime = std::strtoull(field, &after, 10);
    return after != field;
}

// 1 to kMarkCount - 1 from a start time; 0 stands for a start time nobody could read.
uint32_t StartMark(uint64_t startTime)
{
    return static_cast<uint32_t>((startTime * 0x9E3779B97F4A7C15ULL) >> 54) % (kMarkCount - 1) + 1;
}

// This process's word: its pid and start mark, worked out once per process (a forked child has
// a pid of its own and works out its own).
uint32_t OwnWord()
{
    static std::atomic<uint64_t> known{0};  // pid << 32 | word
    uint32_t pid = static_cast<uint32_t>(getpid());
    uint64_t entry = known.load(std::memory_order_relaxed);
    if (entry >> 32 == pid) {
        return static_cast<uint32_t>(entry);
    }
    ProcessState own{};
    uint32_t mark = ReadProcessState(static_cast<pid_t>(pid), own) ? StartMark(own.startTime) : 0;
    uint32_t word = (pid & kPidMask) | mark << kPidBits;
    known.store(static_cast<uint64_t>(pid) << 32 | word, std::memory_order_relaxed);
    return word;
}

// The mutexes this process holds. A forked child starts with none.
struct HeldMutexes {
    std::mutex guard;
    pid_t pid = 0;
    std::vector<const SharedMutex*> mutexes;
};

HeldMutexes& Held()
{
    static HeldMutexes* held = [] {
        auto* made = new HeldMutexes;
        pthread_atfork([] { Held().guard.lock(); }, [] { Held().guard.unlock(); },
                       [] {
                           Held().mutexes.clear();
                           Held().guard.unlock();
                       });
        return made;
    }();
    return *held;
}

// The list, emptied when this process is not the one that filled it; the caller holds its guard.
std::vector<const SharedMutex*>& HeldList(HeldMutexes& held)
{
    const pid_t pid = getpid();
    if (held.pid != pid) {
        held.pid = pid;
        held.mutexes.clear();
    }
    return held.mutexes;
}

bool Holds(const std::vector<const SharedMutex*>& list, const SharedMutex& mutex)
{
    return std::find(list.begin(), list.end(), &mutex) != list.end();
}

void Forget(std::vector<const SharedMutex*>& list, const SharedMutex& mutex)
{
    const auto it = std::find(list.begin(), list.end(), &mutex);
    if (it != list.end()) {
        list.erase(it);
    }
}

// The compare-and-swap of the owner word from expected to this process's word, the mutex put on
// the list when it succeeds.
bool Take(SharedMutex& mutex, uint32_t& expected, uint32_t self)
{
    HeldMutexes& held = Held();
    std::lock_guard<std::mutex> lock(held.guard);
    if (!CompareExchange(mutex.owner, expected, self)) {
        return false;
    }
    HeldList(held).push_back(&mutex);
    return true;
}

// Whether the mutex holds this process's word without being on its list: a dead predecessor's
// (same pid and mark). It is then this process's and on the list.
bool TakeOwnWordOver(SharedMutex& mutex, uint32_t self)
{
    HeldMutexes& held = Held();
    std::lock_guard<std::mutex> lock(held.guard);
    std::vector<const SharedMutex*>& list = HeldList(held);
    if (Load(mutex.owner) != self || Holds(list, mutex)) {
        return false;
    }
    list.push_back(&mutex);
    return true;
}

// Whether the process a holder's word names has ended (or is not the one that took the mutex).
bool HolderGone(uint32_t word)
{
    auto pid = static_cast<pid_t>(word & kPidMask);
    uint32_t mark = word >> kPidBits;
    if (pid == 0) {
        return true;  // no process has pid 0: the word was never a holder's
    }
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    ProcessState holder{};
    if (!ReadProcessState(pid, holder)) {
        // Gone between the two looks, or hidden from this process: judged at the next look.
        return false;
    }
    if (holder.state == 'Z' || holder.state == 'X') {
        return true;
    }
    return mark != 0 && StartMark(holder.startTime) != mark;
}

}  // namespace

void SharedMutexInit(SharedMutex& mutex)
{
    HeldMutexes& held = Held();
    std::lock_guard<std::mutex> lock(held.guard);
    Forget(HeldList(held), mutex);
    Store(mutex.owner, 0);
    Store(mutex.waiters, 0);
}

int SharedMutexLock(SharedMutex& mutex)
{
    const uint32_t self = OwnWord();
    uint32_t holder = 0;
    if (Take(mutex, holder, self)) {
        return 0;
    }
    // The holder seen before the last sleep: one that has not moved on since is looked at.
    uint32_t beforeSleep = 0;
    for (;;) {
        if (holder == 0) {
            if (Take(mutex, holder, self)) {
                return 0;
            }
            continue;
        }
        // This process's own word: held by another of its threads, or left by a predecessor.
        if (holder == self) {
            if (TakeOwnWordOver(mutex, self)) {
                return EOWNERDEAD;
            }
        } else if (holder == beforeSleep && HolderGone(holder)) {
            if (Take(mutex, holder, self)) {
                return EOWNERDEAD;
            }
            continue;
        }
        __atomic_add_fetch(&mutex.waiters, 1, __ATOMIC_SEQ_CST);
        FutexWait(mutex.owner, holder, kOwnerCheck);
        __atomic_sub_fetch(&mutex.waiters, 1, __ATOMIC_SEQ_CST);
        beforeSleep = holder;
        holder = Load(mutex.owner);
    }
}

int SharedMutexTryLock(SharedMutex& mutex)
{
    const uint32_t self = OwnWord();
    uint32_t holder = 0;
    if (Take(mutex, holder, self)) {
        return 0;
    }
    if (holder == self) {
        return TakeOwnWordOver(mutex, self) ? EOWNERDEAD : EBUSY;
    }
    if (HolderGone(holder) && Take(mutex, holder, self)) {
        return EOWNERDEAD;
    }
    return EBUSY;
}

int SharedMutexUnlock(SharedMutex& mutex)
{
    uint32_t self = OwnWord();
    {
        HeldMutexes& held = Held();
        std::lock_guard<std::mutex> lock(held.guard);
        std::vector<const SharedMutex*>& list = HeldList(held);
        if (!Holds(list, mutex) || !CompareExchange(mutex.owner, self, 0)) {
            return EPERM;
        }
        Forget(list, mutex);
    }
    if (Load(mutex.waiters) > 0) {
        FutexWake(mutex.owner, 1);
    }
    return 0;
}

int SharedMutexHolder(const SharedMutex& mutex) { return static_cast<int>(Load(mutex.owner) & kPidMask); }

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
