#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"
#include "tests/support/HostProgram.h"

#include "platform/SharedLock.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using TestSupport::ChildProcess;
using TestSupport::Eventually;

struct Shared {
    Platform::SharedMutex mutex;
    Platform::SharedCondition condition;
    volatile uint32_t counter;
    uint32_t turn;
    uint32_t waiting;
    uint32_t go;
    std::atomic<int> ready;
    std::atomic<uint32_t> rounds;
    std::atomic<uint32_t> takeOvers;
    std::atomic<int> started[3];
};

class SharedLockTest : public TestSupport::DeviceTest {
protected:
    TestSupport::SharedArea<Shared> shared_;
};

TEST_F(SharedLockTest, MutexExcludesOtherProcesses)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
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
    EXPECT_EQ(Platform::SharedMutexHolder(shared_->mutex), 0);
}

// The holder is killed with a locker of another process waiting, and before it is reaped (a
// zombie still answers kill(pid, 0)); later lockers get the mutex as usual.
TEST_F(SharedLockTest, LockerTakesOverFromAKilledHolder)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
    ChildProcess holder([&] {
        Platform::SharedMutexLock(shared_->mutex);
        shared_->ready = 1;
        for (;;) {
            pause();
        }
        return 0;
    });
    ASSERT_TRUE(Eventually([&] { return shared_->ready == 1; }));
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
    ASSERT_TRUE(Eventually([&] { return shared_->ready == 2; }));
    holder.Kill();
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(shared_->counter, 1u);
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);

    EXPECT_EQ(Platform::SharedMutexLock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), EPERM);
}

// Holders killed at random moments of a lock/unlock loop, in the middle of taking or releasing
// the mutex too. Three such processes contend, so a kill also finds them asleep on the mutex or
// just woken. After every kill this process gets the mutex within a second, and the victims
// still alive keep getting it.
TEST_F(SharedLockTest, KillsAtRandomMomentsNeverLeaveTheMutexStuck)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
    constexpr int kKills = 300;
    constexpr int kVictims = 3;
    std::deque<std::unique_ptr<ChildProcess>> victims;
    std::vector<std::unique_ptr<ChildProcess>> killed;
    auto spawn = [&](int slot) {
        shared_->started[slot] = 0;
        victims.push_back(std::make_unique<ChildProcess>([&, slot] {
            for (;;) {
                int result = Platform::SharedMutexLock(shared_->mutex);
                if (result == EOWNERDEAD) {
                    ++shared_->takeOvers;
                } else if (result != 0) {
                    return 1;
                }
                ++shared_->rounds;
                if (Platform::SharedMutexUnlock(shared_->mutex) != 0) {
                    return 2;
                }
                shared_->started[slot] = 1;
            }
        }));
    };
    for (int slot = 0; slot < kVictims; ++slot) {
        spawn(slot);
    }
    std::mt19937 random(30);
    std::uniform_int_distribution<int> delay(0, 200);
    for (int kill = 0; kill < kKills; ++kill) {
        int slot = kill % kVictims;
        ASSERT_TRUE(Eventually([&] { return shared_->started[slot] == 1; })) << "kill " << kill;
        auto until = steady_clock::now() + microseconds(delay(random));
        while (steady_clock::now() < until) {
        }
        // Reaped later: the survivor does not wait for the killed holder's end.
        victims.front()->Kill();
        killed.push_back(std::move(victims.front()));
        victims.pop_front();

        int result = EBUSY;
        Eventually([&] { return (result = Platform::SharedMutexTryLock(shared_->mutex)) != EBUSY; }, seconds(1));
        ASSERT_NE(result, EBUSY) << "kill " << kill << ": the mutex stays held by nobody";
        if (result == EOWNERDEAD) {
            ++shared_->takeOvers;
        }
        uint32_t rounds = shared_->rounds;
        ASSERT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
        ASSERT_TRUE(Eventually([&] { return shared_->rounds != rounds; }, seconds(1)))
            << "kill " << kill << ": the others stall";
        spawn(slot);
        if (killed.size() >= 16) {
            for (auto& child : killed) {
                ASSERT_EQ(child->Wait(), 128 + SIGKILL);
            }
            killed.clear();
        }
    }
    // Kills landed while the victims held the mutex: the take-over was exercised.
    EXPECT_GT(shared_->takeOvers.load(), 0u);
}

// The owner word names a process by its pid and a mark of its start. A word whose pid now
// belongs to another process (pids are reused) is a dead holder's, this process's own pid
// included; the word of a live holder, another thread of this process among them, is not. A
// mutex with this process's very word (pid and mark) that it does not hold is a dead
// predecessor's whose pid and mark this process happens to share.
TEST_F(SharedLockTest, AReusedPidIsNotTakenForTheHolder)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
    ChildProcess holder([&] {
        Platform::SharedMutexLock(shared_->mutex);
        shared_->ready = 1;
        for (;;) {
            pause();
        }
        return 0;
    });
    ASSERT_TRUE(Eventually([&] { return shared_->ready == 1; }));
    const uint32_t holderWord = shared_->mutex.owner;
    ASSERT_EQ(Platform::SharedMutexHolder(shared_->mutex), holder.Pid());
    Platform::SharedMutex own{};
    ASSERT_EQ(Platform::SharedMutexLock(own), 0);
    const uint32_t ownWord = own.owner;
    // The same pid with another (non-zero) mark.
    auto otherMark = [](uint32_t word) { return (word & 0x3FFFFF) | ((word >> 22) % 1023 + 1) << 22; };
    struct Case {
        const char* what;
        uint32_t word;
        int expected;
    };
    const Case cases[] = {
        {"a live holder", holderWord, EBUSY},
        {"the live holder's pid, started at another time", otherMark(holderWord), EOWNERDEAD},
        {"this process's pid, started at another time", otherMark(ownWord), EOWNERDEAD},
        {"this process's word in a mutex it does not hold", ownWord, EOWNERDEAD},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Platform::SharedMutex mutex{test.word, 0};
        EXPECT_EQ(Platform::SharedMutexTryLock(mutex), test.expected);
        if (test.expected == EOWNERDEAD) {
            EXPECT_EQ(mutex.owner, ownWord);
            EXPECT_EQ(Platform::SharedMutexUnlock(mutex), 0);
        }
    }
    // A mutex this process holds stays its own.
    EXPECT_EQ(Platform::SharedMutexTryLock(own), EBUSY);
    EXPECT_EQ(Platform::SharedMutexUnlock(own), 0);
    EXPECT_EQ(Platform::SharedMutexUnlock(own), EPERM);
    // A blocking lock of a word with the locker's own pid and another mark, or with its very
    // word, does not wait for ever (in a child, which is ended when it does).
    for (bool sameMark : {false, true}) {
        SCOPED_TRACE(sameMark ? "the locker's word" : "the locker's pid with another mark");
        ChildProcess locker([&] {
            Platform::SharedMutex probe{};
            Platform::SharedMutexLock(probe);
            Platform::SharedMutex previous{sameMark ? probe.owner : otherMark(probe.owner), 0};
            if (Platform::SharedMutexLock(previous) != EOWNERDEAD || Platform::SharedMutexUnlock(previous) != 0) {
                return 1;
            }
            // The probe, which this process holds, is not taken for a predecessor's.
            return Platform::SharedMutexTryLock(probe) == EBUSY ? 0 : 2;
        });
        EXPECT_EQ(locker.Wait(seconds(2)), 0);
    }
}

// Threads of one process: a second thread waits for the first (it never takes the mutex over
// from a holder that lives), and any thread of the holder's process may unlock.
TEST_F(SharedLockTest, ThreadsOfTheHoldingProcessWait)
{
    Platform::Clock::UseVirtualTime(false);
    ASSERT_EQ(Platform::SharedMutexLock(shared_->mutex), 0);
    std::atomic<int> second{-1};
    std::thread waiter([&] { second = Platform::SharedMutexLock(shared_->mutex); });
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(second.load(), -1) << "the second thread got the mutex while the first held it";
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    waiter.join();
    EXPECT_EQ(second.load(), 0);
    std::thread([&] { EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0); }).join();
    EXPECT_EQ(Platform::SharedMutexHolder(shared_->mutex), 0);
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
    ASSERT_TRUE(Eventually([&] {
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
        EXPECT_EQ(Platform::SharedMutexHolder(shared_->mutex), getpid());
        EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
    }
}

// A wait of a fraction of a second sleeps in the kernel: a timeout the kernel misreads as zero
// returns at once, and the waiter spins until its deadline.
TEST_F(SharedLockTest, ATimedWaitSleepsRatherThanSpins)
{
    Platform::Clock::UseVirtualTime(false);
    auto threadTime = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
    };
    ASSERT_EQ(Platform::SharedMutexLock(shared_->mutex), 0);
    const auto busyBefore = threadTime();
    const auto deadline = Platform::Clock::Monotonic() + milliseconds(400);
    EXPECT_EQ(Platform::SharedConditionWaitUntil(shared_->condition, shared_->mutex, deadline), ETIMEDOUT);
    EXPECT_GE(Platform::Clock::Monotonic(), deadline);
    EXPECT_LT(duration_cast<milliseconds>(threadTime() - busyBefore).count(), 100)
        << "milliseconds of processor time the wait of 400 ms took";
    EXPECT_EQ(Platform::SharedMutexUnlock(shared_->mutex), 0);
}

}  // namespace
