#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"
#include "tests/support/ThreadsNamed.h"

#include "CoreSystem/Timer.h"
#include "platform/Channels.h"
#include "platform/Timers.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using CoreSystem::Timer;

int64_t NowMs() { return duration_cast<milliseconds>(Platform::Clock::Monotonic()).count(); }

void Advance(int64_t ms) { Platform::Clock::Advance(milliseconds(ms)); }

// What a callback saw: when it ran (device ms) and on which thread.
struct Calls {
    std::mutex mutex;
    std::vector<int64_t> at;
    std::string threadName;

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return at.size();
    }
};

void Record(void* data)
{
    auto* calls = static_cast<Calls*>(data);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> lock(calls->mutex);
    calls->at.push_back(NowMs());
    calls->threadName = name;
}

void CountUp(void* data) { ++*static_cast<std::atomic<int>*>(data); }

// The threads of this process named as the timer's.
int TimerThreads() { return TestSupport::ThreadsNamed("TimerListener"); }

// Threads (named already) end a little after they were told to; waits (really) a bounded while
// for it.
int TimerThreadsAfterEnding()
{
    TestSupport::Eventually([] { return TimerThreads() == 0; });
    return TimerThreads();
}

class TimerTest : public TestSupport::DeviceTest {
protected:
    void TearDown() override
    {
        Platform::Clock::UseVirtualTime(true);
        DeviceTest::TearDown();
    }
};

TEST_F(TimerTest, CallsAtExactTimesUntilStopped)
{
    struct Step {
        std::function<int(Timer&)> call;  // made before the clock moves on; null: none
        int64_t advanceMs;
        size_t calls;
    };
    struct Case {
        const char* what;
        unsigned first;
        unsigned period;
        std::vector<Step> steps;
    };
    auto stop = [](Timer& timer) { return timer.Stop(); };
    const Case cases[] = {
        {"once after 500 ms", 500, 0, {{nullptr, 499, 0}, {nullptr, 1, 1}, {nullptr, 10000, 1}}},
        {"every 100 ms until stopped",
         100,
         100,
         {{nullptr, 99, 0}, {nullptr, 1, 1}, {nullptr, 899, 9}, {nullptr, 1, 10}, {stop, 1000, 10}}},
        {"a first delay of 0 disarms", 100, 100, {{[](Timer& t) { return t.Set(0, 100); }, 1000, 0}}},
        {"Set re-arms with the installed callback",
         100,
         0,
         {{nullptr, 100, 1}, {[](Timer& t) { return t.Set(300, 0); }, 299, 1}, {nullptr, 1, 2}}},
        {"seconds and milliseconds", 1500, 2250, {{nullptr, 1499, 0}, {nullptr, 1, 1}, {nullptr, 2250, 2}}},
    };
    for (const Case& c : cases) {
        Calls calls;
        Timer timer;
        int64_t startedAt = NowMs();
        ASSERT_EQ(timer.Start(Record, &calls, c.first, c.period), 0) << c.what;
        int64_t elapsed = 0;
        for (const Step& step : c.steps) {
            if (step.call) {
                EXPECT_EQ(step.call(timer), 0) << c.what;
            }
            Advance(step.advanceMs);
            elapsed += step.advanceMs;
            EXPECT_EQ(calls.Count(), step.calls) << c.what << " after " << elapsed << " ms";
        }
        if (calls.Count() > 0) {
            EXPECT_EQ(calls.at[0] - startedAt, c.first) << c.what;
            EXPECT_EQ(calls.threadName, "TimerListener") << c.what;
        }
    }
}

TEST_F(TimerTest, ArmedBeforeStartReceivesAndCallsNothing)
{
    Calls calls;
    Timer timer;
    ASSERT_EQ(timer.Set(100, 100), 0);
    Advance(1000);
    // The thread took those pulses and is still there for the next.
    ASSERT_EQ(timer.Start(Record, &calls, 100, 0), 0);
    Advance(100);
    EXPECT_EQ(calls.Count(), 1u);
}

TEST_F(TimerTest, StartSwapsTheCallbackAndItsUserData)
{
    Calls first;
    std::atomic<int> second{0};
    Timer timer;
    ASSERT_EQ(timer.Start(Record, &first, 100, 100), 0);
    Advance(200);
    ASSERT_EQ(timer.Start(CountUp, &second, 100, 100), 0);
    Advance(300);
    EXPECT_EQ(first.Count(), 2u);
    EXPECT_EQ(second.load(), 3);
}

// Start waits for a callback that is running before it swaps the callback.
TEST_F(TimerTest, StartWaitsForTheRunningCallback)
{
    struct Blocking {
        std::atomic<bool> running{false};
        std::atomic<bool> release{false};
    } blocking;
    auto block = [](void* data) {
        auto* b = static_cast<Blocking*>(data);
        b->running = true;
        for (auto start = steady_clock::now(); !b->release && steady_clock::now() - start < seconds(10);) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        b->running = false;
    };
    std::atomic<int> counted{0};
    Timer timer;
    ASSERT_EQ(timer.Start(block, &blocking, 100, 0), 0);
    // The clock call hands the pulse over and so waits for the callback: move it on elsewhere.
    std::thread clock([] { Advance(100); });
    ASSERT_TRUE(TestSupport::Eventually([&] { return blocking.running.load(); }));
    std::atomic<bool> started{false};
    std::thread starter([&] {
        timer.Start(CountUp, &counted, 100, 0);
        started = true;
    });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(started);
    blocking.release = true;
    starter.join();
    clock.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(blocking.running);
    Advance(100);
    EXPECT_EQ(counted.load(), 1);
}

// Destroying a timer whose thread waits ends the thread and gives the channel back: with room
// for one channel only, timer after timer still works.
TEST_F(TimerTest, DestroyingEndsTheThreadAndReleasesTheChannel)
{
    Platform::LimitChannels(1);
    for (int i = 0; i < 3; ++i) {
        Calls calls;
        {
            Timer timer;
            ASSERT_EQ(timer.Start(Record, &calls, 100, 100), 0) << i;
            Advance(100);
            EXPECT_EQ(TimerThreads(), 1);
        }
        EXPECT_EQ(TimerThreadsAfterEnding(), 0);
        Advance(1000);
        EXPECT_EQ(calls.Count(), 1u) << i;
    }
}

// The simulation reset takes the channel and the timer away under a live timer: its thread
// ends, its calls fail, and its destructor still returns.
TEST_F(TimerTest, ResetUnderALiveTimer)
{
    Calls calls;
    Timer timer;
    ASSERT_EQ(timer.Start(Record, &calls, 100, 100), 0);
    Advance(100);
    ASSERT_EQ(calls.Count(), 1u);
    Platform::ResetSimulation();
    EXPECT_EQ(TimerThreadsAfterEnding(), 0);
    EXPECT_EQ(timer.Set(100, 100), -1);
    Advance(1000);
    EXPECT_EQ(calls.Count(), 1u);
}

TEST_F(TimerTest, SetUpFailureLeavesTheTimerInert)
{
    struct Case {
        const char* what;
        int channels;
        int timers;
    };
    const Case cases[] = {
        {"no channel", 0, -1},
        {"no timer", 1, 0},
    };
    for (const Case& c : cases) {
        Platform::LimitChannels(c.channels);
        Platform::LimitTimers(c.timers);
        Calls calls;
        {
            Timer timer;
            EXPECT_EQ(TimerThreads(), 0) << c.what;
            EXPECT_EQ(timer.Start(Record, &calls, 100, 100), -1) << c.what;
            EXPECT_EQ(timer.Set(100, 100), -1) << c.what;
            EXPECT_EQ(timer.Stop(), -1) << c.what;
            Advance(1000);
        }
        EXPECT_EQ(calls.Count(), 0u) << c.what;
        // What the failed set-up made was given back: one channel is room enough for a timer.
        Platform::LimitChannels(1);
        Platform::LimitTimers(-1);
        {
            Timer timer;
            ASSERT_EQ(timer.Start(Record, &calls, 100, 0), 0) << c.what;
            Advance(100);
        }
        EXPECT_EQ(calls.Count(), 1u) << c.what;
        Platform::LimitChannels(-1);
    }
}

// A destructor racing the callbacks: no callback runs once it has returned, and none on the
// timer being freed (the sanitizers see it). Each timer's callbacks count into data that
// outlives it.
TEST_F(TimerTest, DestructorRacingCallbacks)
{
    struct Case {
        const char* what;
        double scale;  // 0: virtual time
        int iterations;
        unsigned period;
    };
    const Case cases[] = {
        {"virtual time", 0, 200, 1},
        {"real time", 1, 100, 1},
        {"scaled time", 100, 200, 2},
    };
    for (const Case& c : cases) {
        if (c.scale == 0) {
            Platform::Clock::UseVirtualTime(true);
        } else {
            Platform::Clock::UseScaledTime(c.scale);
        }
        std::vector<std::unique_ptr<std::atomic<int>>> counts;
        std::vector<int> countsAtDestruction;
        int fired = 0;
        for (int i = 0; i < c.iterations; ++i) {
            counts.push_back(std::make_unique<std::atomic<int>>(0));
            auto timer = std::make_unique<Timer>();
            ASSERT_EQ(timer->Start(CountUp, counts.back().get(), c.period, c.period), 0);
            if (c.scale == 0) {
                Advance(i % 4);
            } else {
                std::this_thread::sleep_for(microseconds(100 * (i % 25)));
            }
            timer.reset();
            countsAtDestruction.push_back(counts.back()->load());
            fired += countsAtDestruction.back() > 0;
        }
        if (c.scale == 0) {
            Advance(1000);
        } else {
            std::this_thread::sleep_for(milliseconds(20));
        }
        for (int i = 0; i < c.iterations; ++i) {
            ASSERT_EQ(counts[i]->load(), countsAtDestruction[i]) << c.what << " timer " << i;
        }
        // The race was run: some timers fired before they went.
        EXPECT_GT(fired, 0) << c.what;
        EXPECT_EQ(TimerThreadsAfterEnding(), 0) << c.what;
    }
}

}  // namespace
