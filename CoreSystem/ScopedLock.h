#pragma once
// Lock guard over a POSIX mutex: locks on construction; on destruction unlocks and then yields
// the processor, so that a thread waiting for the same mutex gets it at once.

#include <pthread.h>
#include <sched.h>

namespace CoreSystem {

class ScopedLock {
public:
    explicit ScopedLock(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~ScopedLock()
    {
        pthread_mutex_unlock(mutex_);
        sched_yield();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

}  // namespace CoreSystem
