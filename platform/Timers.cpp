#include "platform/Timers.h"

#include "platform/Clock.h"
#include "platform/SimulationReset.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000LL;

struct TimerState {
    SigEvent event;
    bool armed = false;
    // Armed in virtual time: its expiries are scheduled actions of the clock.
    bool inVirtualTime = false;
    // The next expiry on the monotonic clock, and the period after it (0: none).
    int64_t due = 0;
    int64_t interval = 0;
    // Moves on with every arming, disarming and deletion, so that an expiry scheduled before
    // does nothing.
    uint64_t generation = 0;
};

struct TimerTable {
    std::mutex mutex;
    std::map<TimerId, std::shared_ptr<TimerState>> timers;
    TimerId nextId = 1;
    int limit = -1;
    // The delivery thread of real and scaled time, started with the first timer armed there,
    // and what wakes it before its next expiry: a timer armed, disarmed or deleted.
    bool deliveryStarted = false;
    bool changed = false;
    std::condition_variable wake;
};

// Never destroyed: the delivery thread may still wait in it when the process ends.
TimerTable& Table()
{
    static TimerTable* table = new TimerTable;
    return *table;
}

int64_t ToNanoseconds(const timespec& value)
{
    return static_cast<int64_t>(value.tv_sec) * kNanosecondsPerSecond + value.tv_nsec;
}

timespec ToTimespec(int64_t nanoseconds)
{
    timespec value{};
    value.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    value.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return value;
}

bool IsValid(const timespec& value)
{
    return value.tv_sec >= 0 && value.tv_nsec >= 0 && value.tv_nsec < kNanosecondsPerSecond;
}

// One expiry has been taken: on to the next period, or disarmed.
void Expired(TimerState& timer)
{
    if (timer.interval > 0) {
        timer.due += timer.interval;
    } else {
        timer.armed = false;
    }
}

void Changed(TimerTable& table)
{
    table.changed = true;
    table.wake.notify_all();
}

void DeliverVirtualExpiries(const std::weak_ptr<TimerState>& weak, uint64_t generation);

void ScheduleVirtualExpiry(const std::shared_ptr<TimerState>& timer, uint64_t generation, int64_t due)
{
    std::weak_ptr<TimerState> weak = timer;
    Clock::At(Clock::Nanoseconds(due), [weak, generation] { DeliverVirtualExpiries(weak, generation); });
}

// Runs as the clock's action at an expiry: sends one pulse for each expiry the clock has
// passed, oldest first, then schedules the next.
void DeliverVirtualExpiries(const std::weak_ptr<TimerState>& weak, uint64_t generation)
{
    TimerTable& table = Table();
    for (;;) {
        std::shared_ptr<TimerState> timer = weak.lock();
        if (!timer) {
            return;
        }
        int64_t now = Clock::Monotonic().count();
        SigEvent event;
        {
            std::unique_lock<std::mutex> lock(table.mutex);
            if (timer->generation != generation || !timer->armed) {
                return;
            }
            if (timer->due > now) {
                int64_t due = timer->due;
                lock.unlock();
                ScheduleVirtualExpiry(timer, generation, due);
                return;
            }
            event = timer->event;
            Expired(*timer);
        }
        SendEventPulse(event);
    }
}

// The delivery thread of real and scaled time.
void DeliverRealExpiries()
{
    TimerTable& table = Table();
    for (;;) {
        // Read before the lock: reading the clock runs its due actions.
        int64_t now = Clock::Monotonic().count();
        std::vector<SigEvent> due;
        int64_t next = std::numeric_limits<int64_t>::max();
        std::unique_lock<std::mutex> lock(table.mutex);
        for (auto& entry : table.timers) {
            TimerState& timer = *entry.second;
            if (!timer.armed || timer.inVirtualTime) {
                continue;
            }
            if (timer.due <= now) {
                due.push_back(timer.event);
                Expired(timer);
            }
            if (timer.armed) {
                next = std::min(next, timer.due);
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (const SigEvent& event : due) {
                SendEventPulse(event);
            }
            continue;
        }
        table.changed = false;
        auto changed = [&table] { return table.changed; };
        // In virtual time the device clock stands still between sleeps: nothing to wait for.
        if (next == std::numeric_limits<int64_t>::max() || Clock::IsVirtual()) {
            table.wake.wait(lock, changed);
        } else {
            auto wait = std::max<Clock::Nanoseconds>(Clock::RealDuration(Clock::Nanoseconds(next - now)),
                                                     std::chrono::microseconds(1));
            table.wake.wait_for(lock, wait, changed);
        }
    }
}

[[maybe_unused]] const bool resetsWithSimulation = (AtResetSimulation([] { ResetTimers(); }), true);

}  // namespace

int TimerCreate(clockid_t clock, const SigEvent* event, TimerId* id)
{
    if (clock != CLOCK_MONOTONIC || !event || !id || (event->notify != kSigevNone && event->notify != kSigevPulse)) {
        errno = EINVAL;
        return -1;
    }
    TimerTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.limit >= 0 && static_cast<int>(table.timers.size()) >= table.limit) {
        errno = EAGAIN;
        return -1;
    }
    auto timer = std::make_shared<TimerState>();
    timer->event = *event;
    *id = table.nextId++;
    table.timers[*id] = timer;
    return 0;
}

int TimerSettime(TimerId id, int flags, const itimerspec* value, itimerspec* old)
{
    if (!value || !IsValid(value->it_value) || !IsValid(value->it_interval)) {
        errno = EINVAL;
        return -1;
    }
    int64_t now = Clock::Monotonic().count();
    TimerTable& table = Table();
    std::shared_ptr<TimerState> timer;
    uint64_t generation = 0;
    bool scheduleVirtual = false;
    int64_t due = 0;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.timers.find(id);
        if (it == table.timers.end()) {
            errno = EINVAL;
            return -1;
        }
        timer = it->second;
        if (old) {
            old->it_value = ToTimespec(timer->armed ? std::max<int64_t>(timer->due - now, 1) : 0);
            old->it_interval = ToTimespec(timer->armed ? timer->interval : 0);
        }
        generation = ++timer->generation;
        int64_t first = ToNanoseconds(value->it_value);
        timer->armed = first != 0;
        if (timer->armed) {
            timer->due = (flags & TIMER_ABSTIME) ? first : now + first;
            timer->interval = ToNanoseconds(value->it_interval);
            timer->inVirtualTime = Clock::IsVirtual();
        }
        if (timer->armed && !timer->inVirtualTime && !table.deliveryStarted) {
            std::thread(DeliverRealExpiries).detach();
            table.deliveryStarted = true;
        }
        scheduleVirtual = timer->armed && timer->inVirtualTime;
        due = timer->due;
        Changed(table);
    }
    if (scheduleVirtual) {
        ScheduleVirtualExpiry(timer, generation, due);
    }
    return 0;
}

int TimerDelete(TimerId id)
{
    TimerTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.timers.find(id);
    if (it == table.timers.end()) {
        errno = EINVAL;
        return -1;
    }
    ++it->second->generation;
    it->second->armed = false;
    table.timers.erase(it);
    Changed(table);
    return 0;
}

void LimitTimers(int count)
{
    TimerTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.limit = count;
}

void ResetTimers()
{
    TimerTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto& entry : table.timers) {
        ++entry.second->generation;
        entry.second->armed = false;
    }
    table.timers.clear();
    table.limit = -1;
    Changed(table);
}

}  // namespace Platform
