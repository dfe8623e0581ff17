/*
 * Tests for the simulated channels, pulses and timers: the order in which pulses are received, the
 * errno of each refused call, the channel and timer limits, the end of a channel, and timer
 * expiries in virtual and scaled time. The fixture gives each test a fresh channel and a
 * side-channel connection to it. PulseReceiver runs a thread that blocks in MsgReceivePulse and
 * records each pulse with the device time at which it was taken. The test thread reads copies of
 * those records under the same mutex. In virtual time, device time moves only through
 * Clock::Advance, so counts checked right after an advance are exact.
 */
#include "tests/support/DeviceTest.h"

#include "platform/Channels.h"
#include "platform/Timers.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// Each test starts from DeviceTest's set-up, then gets a channel in chid_ and a connection to it
// in coid_.
class ChannelsTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        chid_ = Platform::ChannelCreate(0);
        ASSERT_GT(chid_, 0);
        // The side-channel flag is why the returned id is checked against kSideChannel instead of
        // against zero.
        coid_ = Platform::ConnectAttach(Platform::kLocalNode, 0, chid_, Platform::kSideChannel, 0);
        ASSERT_GE(coid_, Platform::kSideChannel);
    }

    int chid_ = -1;
    int coid_ = -1;
};

// A thread that takes the pulses of a channel and keeps them, until the channel goes (at the
// latest when the receiver is destroyed).
class PulseReceiver {
public:
    // thread_ is declared last, so the mutex and both vectors already exist when Run starts on the
    // new thread.
    explicit PulseReceiver(int chid) : chid_(chid), thread_([this] { Run(); }) {}
    ~PulseReceiver()
    {
        // After an explicit Join() the thread is no longer joinable, so the channel is left alone.
        // Otherwise, destroying the channel is what makes the blocked receive return -1; without
        // it, join would wait for ever.
        if (thread_.joinable()) {
            Platform::ChannelDestroy(chid_);
            thread_.join();
        }
    }

    // Returns a copy taken under the lock, so the caller can read it while the thread keeps
    // appending.
    std::vector<Platform::Pulse> Pulses()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pulses_;
    }
    size_t Count() { return Pulses().size(); }
    // Device time (ms) at which each pulse was taken.
    std::vector<int64_t> Times()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    void Join() { thread_.join(); }
    // Written by the receiving thread; the tests read both only after Join(), which orders the
    // write before the read.
    int lastResult = 0;
    int lastError = 0;

private:
    void Run()
    {
        for (;;) {
            Platform::Pulse pulse{};
            lastResult = Platform::MsgReceivePulse(chid_, &pulse, sizeof(pulse), nullptr);
            // errno is taken at once, before the lock or push_back can overwrite it.
            lastError = errno;
            if (lastResult == -1) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            pulses_.push_back(pulse);
            // The time is read after the pulse arrives, so in scaled time it is never earlier than
            // the pulse's expiry.
            times_.push_back(duration_cast<milliseconds>(Platform::Clock::Monotonic()).count());
        }
    }

    int chid_;
    std::mutex mutex_;
    std::vector<Platform::Pulse> pulses_;
    std::vector<int64_t> times_;
    std::thread thread_;
};

int64_t NowMs() { return duration_cast<milliseconds>(Platform::Clock::Monotonic()).count(); }

// Splits milliseconds into seconds and nanoseconds; for example, 1250 gives 1 s and 250000000 ns,
// and 100 gives 0 s and 100000000 ns.
itimerspec Milliseconds(int64_t first, int64_t interval)
{
    itimerspec value{};
    value.it_value.tv_sec = first / 1000;
    value.it_value.tv_nsec = (first % 1000) * 1000000;
    value.it_interval.tv_sec = interval / 1000;
    value.it_interval.tv_nsec = (interval % 1000) * 1000000;
    return value;
}

// Two pulses at priority 10 and one at 20 are sent. The 20 comes out first, then the two 10s in
// the order they were sent.
TEST_F(ChannelsTest, PulsesComeHighestPriorityFirstInOrderOfSending)
{
    ASSERT_EQ(Platform::MsgSendPulse(coid_, 10, 1, 100), 0);
    ASSERT_EQ(Platform::MsgSendPulse(coid_, 20, 2, 200), 0);
    ASSERT_EQ(Platform::MsgSendPulse(coid_, 10, -3, 300), 0);
    std::vector<std::pair<int, int>> taken;
    for (int i = 0; i < 3; ++i) {
        Platform::Pulse pulse;
        // Filling with 0x55 shows that the receive itself writes type and subtype as 0, rather
        // than them being left over from zeroed memory.
        std::memset(&pulse, 0x55, sizeof(pulse));
        ASSERT_EQ(Platform::MsgReceivePulse(chid_, &pulse, sizeof(pulse), nullptr), 0);
        EXPECT_EQ(pulse.type, 0);
        EXPECT_EQ(pulse.subtype, 0);
        taken.emplace_back(pulse.code, pulse.value);
    }
    EXPECT_EQ(taken, (std::vector<std::pair<int, int>>{{2, 200}, {1, 100}, {-3, 300}}));
}

TEST_F(ChannelsTest, FailuresGiveTheirErrors)
{
    int detached = Platform::ConnectAttach(Platform::kLocalNode, 0, chid_, 0, 0);
    ASSERT_GT(detached, 0);
    ASSERT_EQ(Platform::ConnectDetach(detached), 0);
    Platform::Pulse pulse{};
    Platform::SigEvent signal;
    // A notify value of 0 is what TimerCreate refuses for the "timer notifying by signal" case.
    // none keeps its default.
    signal.notify = 0;
    Platform::SigEvent none;
    Platform::TimerId timer = 0;
    itimerspec once = Milliseconds(100, 0);
    itimerspec badNanoseconds = once;
    // One billion nanoseconds is one past the largest valid tv_nsec.
    badNanoseconds.it_value.tv_nsec = 1000000000;
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    // Each case must return -1 and set exactly its errno; the lambdas capture by reference, so
    // detached and timer are the ones set up above.
    const Case cases[] = {
        {"pulse code above 127", [&] { return Platform::MsgSendPulse(coid_, 10, 128, 0); }, EINVAL},
        {"pulse code below -128", [&] { return Platform::MsgSendPulse(coid_, 10, -129, 0); }, EINVAL},
        {"send on a detached connection", [&] { return Platform::MsgSendPulse(detached, 10, 1, 0); }, EBADF},
        {"detach twice", [&] { return Platform::ConnectDetach(detached); }, EINVAL},
        {"attach to no channel", [&] { return Platform::ConnectAttach(0, 0, chid_ + 1000, 0, 0); }, ESRCH},
        {"attach to another process", [&] { return Platform::ConnectAttach(0, getpid() + 1, chid_, 0, 0); }, ESRCH},
        {"attach to another node", [&] { return Platform::ConnectAttach(1, 0, chid_, 0, 0); }, ESRCH},
        {"receive on no channel", [&] { return Platform::MsgReceivePulse(chid_ + 1000, &pulse, 16, nullptr); }, ESRCH},
        {"destroy no channel", [&] { return Platform::ChannelDestroy(chid_ + 1000); }, EINVAL},
        {"timer on the real-time clock", [&] { return Platform::TimerCreate(CLOCK_REALTIME, &none, &timer); }, EINVAL},
        {"timer notifying by signal", [&] { return Platform::TimerCreate(CLOCK_MONOTONIC, &signal, &timer); }, EINVAL},
        {"timer without an event", [&] { return Platform::TimerCreate(CLOCK_MONOTONIC, nullptr, &timer); }, EINVAL},
        {"arm no timer", [&] { return Platform::TimerSettime(12345, 0, &once, nullptr); }, EINVAL},
        {"delete no timer", [&] { return Platform::TimerDelete(12345); }, EINVAL},
    };
    for (const Case& c : cases) {
        // errno is cleared first, so a value left over from an earlier call cannot pass the check.
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    // The bad nanosecond value is tried on a timer that really exists, so the EINVAL comes from
    // the value and not from an unknown id.
    ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &none, &timer), 0);
    errno = 0;
    EXPECT_EQ(Platform::TimerSettime(timer, 0, &badNanoseconds, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ChannelsTest, LimitsRunOutAndComeBackWithReleases)
{
    // The fixture's channel already counts toward the limit of 2, so one more creation succeeds
    // and the next fails with EAGAIN.
    Platform::LimitChannels(2);
    int second = Platform::ChannelCreate(0);
    ASSERT_GT(second, 0);
    errno = 0;
    EXPECT_EQ(Platform::ChannelCreate(0), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(Platform::ChannelDestroy(second), 0);
    // Destroying second freed its place under the limit.
    EXPECT_GT(Platform::ChannelCreate(0), 0);

    Platform::LimitTimers(1);
    Platform::SigEvent none;
    Platform::TimerId first = 0;
    Platform::TimerId other = 0;
    ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &none, &first), 0);
    errno = 0;
    EXPECT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &none, &other), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(Platform::TimerDelete(first), 0);
    EXPECT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &none, &other), 0);

    // The simulation reset lifts the limits.
    Platform::ResetSimulation();
    // Three of each is more than either earlier limit, so every creation passing shows the limits
    // were lifted.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(Platform::ChannelCreate(0), 0);
        EXPECT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &none, &other), 0);
    }
}

// Destroying the channel, or the simulation reset, ends a receiver's wait, and sends fail from
// then on.
TEST_F(ChannelsTest, ReceiveFailsOnceTheChannelIsGone)
{
    // Both ways of ending the channel are run through the same checks.
    for (bool reset : {false, true}) {
        int chid = Platform::ChannelCreate(0);
        int coid = Platform::ConnectAttach(0, 0, chid, Platform::kSideChannel, 0);
        PulseReceiver receiver(chid);
        ASSERT_EQ(Platform::MsgSendPulse(coid, 10, 5, 1), 0);
        if (reset) {
            Platform::ResetSimulation();
        } else {
            ASSERT_EQ(Platform::ChannelDestroy(chid), 0);
        }
        // Joining here means the receiver's destructor skips its own ChannelDestroy.
        receiver.Join();
        EXPECT_EQ(receiver.lastResult, -1);
        EXPECT_EQ(receiver.lastError, ESRCH);
        errno = 0;
        EXPECT_EQ(Platform::MsgSendPulse(coid, 10, 5, 1), -1);
        // After a reset the connection itself is gone (EBADF); after ChannelDestroy the connection
        // remains but its channel does not (ESRCH).
        EXPECT_EQ(errno, reset ? EBADF : ESRCH);
        EXPECT_EQ(Platform::ChannelDestroy(chid), -1);
    }
}

// In virtual time a send returns once the serving thread has taken the pulse and come back, so
// what it did is seen at once, without any wait in the test.
TEST_F(ChannelsTest, VirtualTimeSendsHandThePulseOver)
{
    PulseReceiver receiver(chid_);
    // A thread still starting is not waited for by a plain send: wait for it to take a first one.
    ASSERT_EQ(Platform::MsgSendPulse(coid_, 10, 1, 0), 0);
    // Polls in real time for at most 10 s, until the thread has taken the first pulse and is
    // surely waiting.
    for (auto start = steady_clock::now(); receiver.Count() < 1 && steady_clock::now() - start < seconds(10);) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    for (int value = 1; value <= 50; ++value) {
        ASSERT_EQ(Platform::MsgSendPulse(coid_, 10, 2, value), 0);
        // value + 1, because the first pulse, with value 0, is counted too.
        ASSERT_EQ(receiver.Count(), static_cast<size_t>(value + 1));
        EXPECT_EQ(receiver.Pulses().back().value, value);
    }
}

// Expiries in virtual time: exact counts at exact times, also when one move of the clock passes
// several of them.
TEST_F(ChannelsTest, TimersExpireWhenTheClockPassesThem)
{
    struct Step {
        int64_t advanceMs;
        size_t pulses;
    };
    struct Case {
        const char* what;
        int64_t first;
        int64_t interval;
        std::vector<Step> steps;
    };
    // Counts are cumulative. For "periodic", expiries fall at 100, 200, … ms: 99 ms gives 0, 100
    // gives 1, 199 gives 1, 200 gives 2, 1200 gives 12, 1250 gives 12, and 1300 gives 13. A first
    // expiry of 0 disarms the timer even with an interval set.
    const Case cases[] = {
        {"once", 500, 0, {{499, 0}, {1, 1}, {10000, 1}}},
        {"periodic", 100, 100, {{99, 0}, {1, 1}, {99, 1}, {1, 2}, {1000, 12}, {50, 12}, {50, 13}}},
        {"first then periods", 250, 1000, {{250, 1}, {999, 1}, {1, 2}, {3000, 5}}},
        {"zero first expiry disarms", 0, 100, {{10000, 0}}},
    };
    for (const Case& c : cases) {
        int chid = Platform::ChannelCreate(0);
        int coid = Platform::ConnectAttach(0, 0, chid, Platform::kSideChannel, 0);
        Platform::SigEvent event;
        Platform::SigevPulseInit(event, coid, 10, 7, 42);
        Platform::TimerId timer = 0;
        ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &event, &timer), 0);
        // The receiver is declared after the timer, so it is destroyed first at the end of each
        // iteration.
        PulseReceiver receiver(chid);
        itimerspec value = Milliseconds(c.first, c.interval);
        ASSERT_EQ(Platform::TimerSettime(timer, 0, &value, nullptr), 0);
        int64_t armedAt = NowMs();
        int64_t elapsed = 0;
        for (const Step& step : c.steps) {
            Platform::Clock::Advance(milliseconds(step.advanceMs));
            elapsed += step.advanceMs;
            EXPECT_EQ(receiver.Count(), step.pulses) << c.what << " after " << elapsed << " ms";
        }
        for (const Platform::Pulse& pulse : receiver.Pulses()) {
            EXPECT_EQ(pulse.code, 7);
            EXPECT_EQ(pulse.value, 42);
        }
        // Only the one-shot cases check the time. There the first pulse lands exactly first ms
        // after arming, because the clock only jumps.
        if (c.interval == 0 && !receiver.Times().empty()) {
            EXPECT_EQ(receiver.Times()[0] - armedAt, c.first) << c.what;
        }
        ASSERT_EQ(Platform::TimerDelete(timer), 0);
        ASSERT_EQ(Platform::ChannelDestroy(chid), 0);
    }
}

TEST_F(ChannelsTest, DisarmingDeletingAndAbsoluteTimes)
{
    Platform::SigEvent event;
    Platform::SigevPulseInit(event, coid_, 10, 3, 0);
    Platform::TimerId timer = 0;
    ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &event, &timer), 0);
    PulseReceiver receiver(chid_);

    itimerspec periodic = Milliseconds(100, 100);
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    // 230 ms passes the expiries at 100 and 200 ms, leaving 70 ms until the one at 300.
    Platform::Clock::Advance(milliseconds(230));
    EXPECT_EQ(receiver.Count(), 2u);
    // What was left, and disarming.
    itimerspec zero{};
    itimerspec old{};
    // Arming with all zeros disarms the timer, and old receives what was left: 70 ms, with the 100
    // ms interval.
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &zero, &old), 0);
    EXPECT_EQ(old.it_value.tv_sec, 0);
    EXPECT_EQ(old.it_value.tv_nsec, 70 * 1000000L);
    EXPECT_EQ(old.it_interval.tv_nsec, 100 * 1000000L);
    Platform::Clock::Advance(milliseconds(1000));
    EXPECT_EQ(receiver.Count(), 2u);

    // Re-arming starts afresh from now: no expiry of the earlier arming comes back.
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    // Arming twice in a row: only the second arming counts, so 100 ms gives exactly one more
    // pulse.
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    Platform::Clock::Advance(milliseconds(100));
    EXPECT_EQ(receiver.Count(), 3u);

    // An absolute time: at it; one already passed expires at once.
    itimerspec absolute{};
    // An absolute time two seconds after now: 1999 ms gives no pulse, and the 2000th ms gives one.
    absolute.it_value = Platform::Clock::MonotonicNow();
    absolute.it_value.tv_sec += 2;
    ASSERT_EQ(Platform::TimerSettime(timer, TIMER_ABSTIME, &absolute, nullptr), 0);
    Platform::Clock::Advance(milliseconds(1999));
    EXPECT_EQ(receiver.Count(), 3u);
    Platform::Clock::Advance(milliseconds(1));
    EXPECT_EQ(receiver.Count(), 4u);
    // This moves the target one second into the past, so TimerSettime itself fires the expiry
    // before it returns.
    absolute.it_value.tv_sec -= 1;
    ASSERT_EQ(Platform::TimerSettime(timer, TIMER_ABSTIME, &absolute, nullptr), 0);
    EXPECT_EQ(receiver.Count(), 5u);

    // Deleting an armed timer drops its pending expiry, so the count stays at 5.
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    ASSERT_EQ(Platform::TimerDelete(timer), 0);
    Platform::Clock::Advance(milliseconds(1000));
    EXPECT_EQ(receiver.Count(), 5u);
}

// An armed timer that nobody advances moves no time: the delivery of real time does not run
// virtual time on by itself.
TEST_F(ChannelsTest, VirtualTimeStandsStillWithTimersArmed)
{
    Platform::SigEvent event;
    Platform::SigevPulseInit(event, coid_, 10, 3, 0);
    Platform::TimerId timer = 0;
    ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &event, &timer), 0);
    PulseReceiver receiver(chid_);
    // A 1 ms period with 20 ms of real sleep would give many pulses if real time moved the virtual
    // clock.
    itimerspec periodic = Milliseconds(1, 1);
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    int64_t armedAt = NowMs();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(NowMs(), armedAt);
    EXPECT_EQ(receiver.Count(), 0u);
}

// In scaled time the delivery thread waits 1/N of each period: 20 periods of 100 ms at 200
// times real time take about 10 ms, and come at their device times.
TEST_F(ChannelsTest, ScaledTimeExpiriesComeFromTheDeliveryThread)
{
    // Device time runs at 200 times real time from here on.
    Platform::Clock::UseScaledTime(200);
    Platform::SigEvent event;
    Platform::SigevPulseInit(event, coid_, 10, 3, 0);
    Platform::TimerId timer = 0;
    ASSERT_EQ(Platform::TimerCreate(CLOCK_MONOTONIC, &event, &timer), 0);
    PulseReceiver receiver(chid_);
    itimerspec periodic = Milliseconds(100, 100);
    int64_t armedAt = NowMs();
    ASSERT_EQ(Platform::TimerSettime(timer, 0, &periodic, nullptr), 0);
    // Waits for up to 20 s of real time for the 20 expiries.
    for (auto start = steady_clock::now(); receiver.Count() < 20 && steady_clock::now() - start < seconds(20);) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(Platform::TimerDelete(timer), 0);
    std::vector<int64_t> times = receiver.Times();
    ASSERT_GE(times.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        // armedAt is read before arming, so each measured gap can only be longer than the expiry
        // offset. Pulse i must come at least 100 × (i + 1) device ms after arming.
        EXPECT_GE(times[i] - armedAt, static_cast<int64_t>(100 * (i + 1))) << i;
    }
    // Puts the clock back into virtual time, so later tests do not run in scaled time.
    Platform::Clock::UseVirtualTime(true);
}

}  // namespace
