#pragma once
// Calls a function after a first delay and then once every period, on a thread of its own: a
// timer on the monotonic clock sends a pulse (code 1) to the timer's private channel at each
// expiry, and the thread "TimerListener" receives the pulses and runs the callback with the
// timer's mutex held.
//
// Stopping the timer does not take back a pulse already queued: its callback still runs. A
// callback must not call Start of its own timer (the mutex is not recursive). Set and Stop take
// no lock.
//
// When a step of the set-up fails (channel, connection, timer or thread), what was made is
// released again and the timer is inert: Set, Stop and Start return -1 and nothing is called.

#include "platform/Channels.h"
#include "platform/Timers.h"

#include <pthread.h>

namespace CoreSystem {

class Timer {
public:
    using Callback = void (*)(void* userData);

    // Unarmed, no callback, the thread waiting for pulses.
    Timer();
    // Stops the timer, ends the thread with a pulse of another code (behind the pulses already
    // queued) and waits for it, then deletes the timer and releases the connection, the channel
    // and the mutex: once it has returned no callback runs, and none runs on a timer being freed.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms the timer: first expiry after firstDelay ms, then once every period ms (0: once
    // only); a first delay of 0 disarms it. The result of timer_settime, or -1 when inert.
    int Set(unsigned firstDelay, unsigned period);
    // Set(0, 0).
    int Stop();
    // Stops the timer, swaps in the callback and its user data (waiting for a callback that is
    // running), then Set(firstDelay, period).
    int Start(Callback callback, void* userData, unsigned firstDelay, unsigned period);

    // The thread's body: runs the callback for each pulse of the timer's code and ends at a
    // pulse of another code, or when the channel can no longer be received on.
    static void* TimerReceiver(void* timer);

private:
    // Deletes the timer, detaches the connection and destroys the channel, as far as they were
    // made.
    void Release();

    int pulseCode_;
    pthread_mutex_t mutex_;
    Callback callback_;
    void* userData_;
    int channelId_;
    Platform::TimerId timerId_;
    // The pulse each expiry sends; its connection is the side-channel one to our own channel.
    Platform::SigEvent pulseEvent_;
    pthread_t threadId_;
    // Whether the whole set-up succeeded (the thread then runs and is joined by the destructor).
    bool ready_;
};

}  // namespace CoreSystem
