#include "ChildProcess.h"
#include "support/DeviceTest.h"

#include "platform/SharedLock.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono;
using TestSupport::AwaitReal;
using TestSupport::ChildProcess;

struct Shared {
    Platform::SharedMutex mutex;
    Platform::SharedCondition condition;
    volatile uint32_t counter;
    uint32_t turn;
    uint32_t waiting;
    uint32_t go;
    std::atomic<int> ready;
};

class SharedLockTest : public TestSupport::DeviceTest {
protected:
    TestSupport::SharedArea<Shared> shared_;
};

TEST_F(SharedLockTest, MutexExcludesOtherProcesses)
{
    constexpr int kChildren = 4;
    constexpr int kRounds = 20000;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<ChildProcess>([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (Platform::SharedMutexLock(shared_->mutex) != 0) {
                    return 1;
                }
                // A read and a write apart: without exclusion, increments get lost.
                uint32_t value = shared_->counter;
                shared_->counter = value + 1;
                if (Platform::SharedMutexUnlock(shared_->mutex) != 0) {
                    return 2;
                }
            }
            return 0;
        }));
    }
    for (auto& child : children) {
        EXPECT_EQ(child->Wait(), 0);
    }
    EXPECT_EQ(shared_->counter, static_cast<uint32_t>(kChildren * kRounds));
    EXPECT_EQ(shared_->mutex.state, 0u);
}

// The holder is killed with a locker of another process waiting, and before it is reaped (a
// zombie still answers kill(pid, 0)); later lockers get the mutex as usual.
TEST_F(SharedLockTest, LockerTakesOverFromAKilledHolder)
{
    ChildProcess holder([&] {
        Platform::SharedMutexLock(shared_->mutex);
        shared_->ready = 1;
        for (;;) {
            pause();
        }
        return 0;
    });
    ASSERT_TRUE(AwaitReal([&] { return shared_->ready == 1; }));
    EXPECT_EQ(Platform::SharedMutexTryLock(shared_->mutex), EBUSY);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), EPERM);

    ChildProcess waiter([&] {
        shared_->ready = 2;
        int result = Platform::SharedMutexLock(shared_->mutex);
        if (result != EOWNERDEAD) {
            return 1;
        }
        shared_->counter = 1;
        return Platform::SharedMutexUnlock(shared_->mutex) == 0 ? 0 : 2;
    });
    ASSERT_TRUE(AwaitReal([&] { return shared_->ready == 2; }));
    holder.Kill();
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(shared_->counter, 1u);
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);

    EXPECT_EQ(Platform::SharedMutexLock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), EPERM);
}

TEST_F(SharedLockTest, TryLockTakesOverFromAHolderThatExited)
{
    ChildProcess holder([&] { return Platform::SharedMutexLock(shared_->mutex); });
    ASSERT_EQ(holder.Wait(), 0);
    EXPECT_EQ(Platform::SharedMutexTryLock(shared_->mutex), EOWNERDEAD);
    EXPECT_EQ(Platform::SharedMutexTryLock(shared_->mutex), EBUSY);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexTryLock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
}

TEST_F(SharedLockTest, BroadcastWakesWaitersInOtherProcesses)
{
    constexpr uint32_t kWaiters = 3;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (uint32_t i = 0; i < kWaiters; ++i) {
        children.push_back(std::make_unique<ChildProcess>([&] {
            Platform::SharedMutexLock(shared_->mutex);
            ++shared_->waiting;
            while (shared_->go == 0) {
                if (Platform::SharedConditionWait(shared_->condition, shared_->mutex) != 0) {
                    return 1;
                }
            }
            return Platform::SharedMutexUnlock(shared_->mutex) == 0 ? 0 : 2;
        }));
    }
    // Counted under the mutex, which each waiter holds until its wait releases it: all wait.
    ASSERT_TRUE(AwaitReal([&] {
        Platform::SharedMutexLock(shared_->mutex);
        bool all = shared_->waiting == kWaiters;
        Platform::SharedMutexUnlock(shared_->mutex);
        return all;
    }));
    Platform::SharedMutexLock(shared_->mutex);
    shared_->go = 1;
    Platform::SharedConditionBroadcast(shared_->condition);
    Platform::SharedMutexUnlock(shared_->mutex);
    for (auto& child : children) {
        EXPECT_EQ(child->Wait(seconds(5)), 0);
    }
}

// Turns handed back and forth with signals: one lost wake-up stalls the exchange, and the
// parent's timed wait reports it instead of hanging.
TEST_F(SharedLockTest, NoWakeUpIsLostBetweenProcesses)
{
    Platform::Clock::UseVirtualTime(false);
    constexpr int kRounds = 2000;
    ChildProcess child([&] {
        Platform::SharedMutexLock(shared_->mutex);
        for (int round = 0; round < kRounds; ++round) {
            while (shared_->turn != 1) {
                Platform::SharedConditionWait(shared_->condition, shared_->mutex);
            }
            shared_->turn = 0;
            Platform::SharedConditionSignal(shared_->condition);
        }
        Platform::SharedMutexUnlock(shared_->mutex);
        return 0;
    });
    int stalled = 0;
    Platform::SharedMutexLock(shared_->mutex);
    for (int round = 0; round < kRounds && stalled == 0; ++round) {
        shared_->turn = 1;
        Platform::SharedConditionSignal(shared_->condition);
        auto deadline = Platform::Clock::Monotonic() + seconds(5);
        while (shared_->turn != 0 && stalled == 0) {
            if (Platform::SharedConditionWaitUntil(shared_->condition, shared_->mutex, deadline) == ETIMEDOUT) {
                stalled = round + 1;
            }
        }
    }
    Platform::SharedMutexUnlock(shared_->mutex);
    EXPECT_EQ(stalled, 0) << "stalled in round " << stalled;
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SharedLockTest, TimedWaitExpiresWithTheMutexHeld)
{
    struct Case {
        bool virtualTime;
        nanoseconds timeout;
    };
    for (const Case& test : {Case{true, seconds(30)}, Case{false, milliseconds(50)}}) {
        SCOPED_TRACE(test.virtualTime ? "virtual time" : "real time");
        Platform::Clock::UseVirtualTime(test.virtualTime);
        auto realStart = steady_clock::now();
        auto deadline = Platform::Clock::Monotonic() + test.timeout;
        ASSERT_EQ(Platform::SharedMutexLock(shared_->mutex), 0);
        EXPECT_EQ(Platform::SharedConditionWaitUntil(shared_->condition, shared_->mutex, deadline), ETIMEDOUT);
        EXPECT_GE(Platform::Clock::Monotonic(), deadline);
        EXPECT_LT(steady_clock::now() - realStart, seconds(2));
        EXPECT_EQ(shared_->mutex.owner, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    }
}

}  // namespace
