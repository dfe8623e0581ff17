/*
 * Runs a callback on its own thread at each timer expiry. The constructor builds the channel, the
 * connection, the pulse event, the monotonic timer and the receiver thread in that order, and
 * undoes the work through Release when a step fails. Set arms the timer from milliseconds, and
 * Start swaps the callback under the mutex. TimerReceiver runs the callback for each pulse. The
 * destructor stops the timer, sends a pulse of code pulseCode_ + 1 to end the thread, joins it and
 * then releases the rest.
 */
#include "CoreSystem/Timer.h"

#include "platform/Shell.h"

#include <ctime>

namespace CoreSystem {

namespace {

// Splits milliseconds into seconds and nanoseconds: 2500 gives tv_sec 2 and tv_nsec 500000000. A
// zero first delay leaves it_value at zero, which disarms the timer.
itimerspec MillisecondsToTimerValue(unsigned firstDelay, unsigned period)
{
    itimerspec value{};
    value.it_value.tv_sec = firstDelay / 1000;
    value.it_value.tv_nsec = static_cast<long>(firstDelay % 1000) * 1000000L;
    value.it_interval.tv_sec = period / 1000;
    value.it_interval.tv_nsec = static_cast<long>(period % 1000) * 1000000L;
    return value;
}

}  // namespace

Timer::Timer()
    : pulseCode_(1), callback_(nullptr), userData_(nullptr), channelId_(-1), timerId_(-1), threadId_(), ready_(false)
{
    pthread_mutex_init(&mutex_, nullptr);
    channelId_ = Platform::ChannelCreate(0);
    if (channelId_ == -1) {
        return;
    }
    int connection = Platform::ConnectAttach(Platform::kLocalNode, 0, channelId_, Platform::kSideChannel, 0);
    if (connection == -1) {
        Release();
        return;
    }
    // Each expiry pulse carries pulseCode_ (1) at the calling thread's priority. The receiver
    // compares the code to tell expiries apart from the destructor's stop pulse.
    Platform::SigevPulseInit(pulseEvent_, connection, Platform::GetPrio(0), pulseCode_, 0);
    if (Platform::TimerCreate(CLOCK_MONOTONIC, &pulseEvent_, &timerId_) == -1) {
        // Reset so that Release does not delete a timer that was never created.
        timerId_ = -1;
        Release();
        return;
    }
    // Joinable, so that the destructor can wait for the thread to end.
    if (pthread_create(&threadId_, nullptr, &Timer::TimerReceiver, this) != 0) {
        Release();
        return;
    }
    ready_ = true;
}

Timer::~Timer()
{
    if (ready_) {
        Stop();
        // The thread ends at a pulse of another code, after running the pulses queued before it.
        // Without the connection, destroying the channel ends its receive instead.
        if (Platform::MsgSendPulse(pulseEvent_.coid, pulseEvent_.priority, pulseCode_ + 1, 0) == -1) {
            Platform::ChannelDestroy(channelId_);
        }
        pthread_join(threadId_, nullptr);
    }
    Release();
    pthread_mutex_destroy(&mutex_);
}

void Timer::Release()
{
    if (timerId_ != -1) {
        Platform::TimerDelete(timerId_);
        timerId_ = -1;
    }
    if (pulseEvent_.coid != -1) {
        Platform::ConnectDetach(pulseEvent_.coid);
        pulseEvent_.coid = -1;
    }
    if (channelId_ != -1) {
        Platform::ChannelDestroy(channelId_);
        channelId_ = -1;
    }
}

int Timer::Set(unsigned firstDelay, unsigned period)
{
    if (!ready_) {
        return -1;
    }
    itimerspec value = MillisecondsToTimerValue(firstDelay, period);
    return Platform::TimerSettime(timerId_, 0, &value, nullptr);
}

int Timer::Stop() { return Set(0, 0); }

int Timer::Start(Callback callback, void* userData, unsigned firstDelay, unsigned period)
{
    if (!ready_) {
        return -1;
    }
    // Stopping first keeps new expiries from arriving while the callback is swapped. A pulse
    // already queued runs with whichever callback is set when it is received.
    Stop();
    pthread_mutex_lock(&mutex_);
    callback_ = callback;
    userData_ = userData;
    pthread_mutex_unlock(&mutex_);
    return Set(firstDelay, period);
}

void* Timer::TimerReceiver(void* timer)
{
    Timer* self = static_cast<Timer*>(timer);
    pthread_setname_np(pthread_self(), "TimerListener");
    const int channel = self->channelId_;
    for (;;) {
        Platform::Pulse pulse{};
        // A failed receive brings no pulse; the channel is gone, so the thread ends rather than
        // try again.
        if (Platform::MsgReceivePulse(channel, &pulse, sizeof(pulse), nullptr) == -1) {
            return nullptr;
        }
        // Any other code ends the thread, such as pulseCode_ + 1 from the destructor.
        if (pulse.code != self->pulseCode_) {
            return nullptr;
        }
        // The callback runs with the mutex held, so Start blocks until a running callback returns.
        pthread_mutex_lock(&self->mutex_);
        if (self->callback_) {
            self->callback_(self->userData_);
        }
        pthread_mutex_unlock(&self->mutex_);
    }
}

}  // namespace CoreSystem
