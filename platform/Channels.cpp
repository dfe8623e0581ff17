#include "Channels.h"

#include "Clock.h"
#include "Platform.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace Platform {

namespace {

// Connection ids that are not side-channel ones are numbered apart from file and device
// descriptors.
constexpr int kFirstConnection = 1 << 22;

// How long a virtual-time send waits for a channel's receiver: for a timer's first expiry, to
// let a just started thread reach its first receive; for any pulse, for the receiver to take it
// and come back. Only a receiver that is stuck makes a sender wait this long.
constexpr std::chrono::seconds kFirstReceiverWait{2};
constexpr std::chrono::seconds kHandOverWait{10};

struct QueuedPulse {
    int priority;
    Pulse pulse;
};

struct Channel {
    std::mutex mutex;
    // Wakes receivers (a pulse came, or the channel went) and senders handing over a pulse (a
    // receiver took one, came back, or ended).
    std::condition_variable changed;
    std::deque<QueuedPulse> pulses;
    bool destroyed = false;
    // Whether any thread has received on it yet.
    bool served = false;
    // Threads blocked in a receive on it.
    int waiting = 0;
    // Threads whose last pulse came from it and that have not come back for the next one.
    int handling = 0;
};

// The channel this thread took its last pulse from, until it comes back for the next or ends.
class HandlingMark {
public:
    ~HandlingMark() { Done(Take()); }
    HandlingMark() = default;
    HandlingMark(const HandlingMark&) = delete;
    HandlingMark& operator=(const HandlingMark&) = delete;

    void Set(const std::shared_ptr<Channel>& channel) { channel_ = channel; }
    std::shared_ptr<Channel> Get() const { return channel_.lock(); }
    std::shared_ptr<Channel> Take()
    {
        std::shared_ptr<Channel> channel = channel_.lock();
        channel_.reset();
        return channel;
    }
    // The thread has finished with the pulse it took from the channel.
    static void Done(const std::shared_ptr<Channel>& channel)
    {
        if (channel) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            --channel->handling;
            channel->changed.notify_all();
        }
    }

private:
    std::weak_ptr<Channel> channel_;
};

thread_local HandlingMark handlingMark;

struct Kernel {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Channel>> channels;
    // A connection keeps its channel object, so that sends after a destroy fail cleanly.
    std::map<int, std::shared_ptr<Channel>> connections;
    int nextChannel = 1;
    int nextConnection = kFirstConnection;
    int nextSideConnection = kSideChannel;
    int limit = -1;
};

// Never destroyed: receiving threads may still be blocked in it when the process ends.
Kernel& TheKernel()
{
    static Kernel* kernel = new Kernel;
    return *kernel;
}

std::shared_ptr<Channel> FindChannel(int chid)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    auto it = kernel.channels.find(chid);
    return it == kernel.channels.end() ? nullptr : it->second;
}

void MarkDestroyed(Channel& channel)
{
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.destroyed = true;
    channel.pulses.clear();
    channel.changed.notify_all();
}

// Virtual time: waits until the receiver has taken the pulses and come back, or has ended; or,
// with awaitFirstReceiver, until a thread that is still starting takes them. Returns at once
// when nobody serves the channel, or when this thread does (it takes the pulse itself, later).
void HandOver(const std::shared_ptr<Channel>& channel, bool awaitFirstReceiver)
{
    if (handlingMark.Get() == channel) {
        return;
    }
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(channel->mutex);
    for (;;) {
        if (channel->destroyed || (channel->pulses.empty() && channel->handling == 0)) {
            return;
        }
        std::chrono::steady_clock::time_point deadline;
        if (channel->waiting > 0 || channel->handling > 0) {
            deadline = start + kHandOverWait;
        } else if (!channel->served && awaitFirstReceiver) {
            deadline = start + kFirstReceiverWait;
        } else {
            return;
        }
        if (channel->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            return;
        }
    }
}

int SendPulse(int coid, int priority, int code, int value, bool awaitFirstReceiver)
{
    if (code < -128 || code > 127) {
        errno = EINVAL;
        return -1;
    }
    std::shared_ptr<Channel> channel;
    {
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.mutex);
        auto it = kernel.connections.find(coid);
        if (it == kernel.connections.end()) {
            errno = EBADF;
            return -1;
        }
        channel = it->second;
    }
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (channel->destroyed) {
            errno = ESRCH;
            return -1;
        }
        QueuedPulse queued{priority, Pulse{}};
        queued.pulse.code = static_cast<int8_t>(code);
        queued.pulse.value = value;
        auto position = channel->pulses.begin();
        while (position != channel->pulses.end() && position->priority >= priority) {
            ++position;
        }
        channel->pulses.insert(position, queued);
        channel->changed.notify_all();
    }
    if (Clock::IsVirtual()) {
        HandOver(channel, awaitFirstReceiver);
    }
    return 0;
}

[[maybe_unused]] const bool resetsWithSimulation = (AtResetSimulation([] { ResetChannels(); }), true);

}  // namespace

void SigevPulseInit(SigEvent& event, int coid, int priority, int code, int value)
{
    event.notify = kSigevPulse;
    event.coid = coid;
    event.priority = priority;
    event.code = code;
    event.value = value;
}

int ChannelCreate(unsigned flags)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    if (kernel.limit >= 0 && static_cast<int>(kernel.channels.size()) >= kernel.limit) {
        errno = EAGAIN;
        return -1;
    }
    int chid = kernel.nextChannel++;
    kernel.channels[chid] = std::make_shared<Channel>();
    return chid;
}

int ChannelDestroy(int chid)
{
    std::shared_ptr<Channel> channel;
    {
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.mutex);
        auto it = kernel.channels.find(chid);
        if (it == kernel.channels.end()) {
            errno = EINVAL;
            return -1;
        }
        channel = it->second;
        kernel.channels.erase(it);
    }
    MarkDestroyed(*channel);
    return 0;
}

int ConnectAttach(uint32_t nd, pid_t pid, int chid, unsigned index, int flags)
{
    if (nd != kLocalNode || (pid != 0 && pid != getpid())) {
        errno = ESRCH;
        return -1;
    }
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    auto it = kernel.channels.find(chid);
    if (it == kernel.channels.end()) {
        errno = ESRCH;
        return -1;
    }
    int coid = (index & kSideChannel) ? kernel.nextSideConnection++ : kernel.nextConnection++;
    kernel.connections[coid] = it->second;
    return coid;
}

int ConnectDetach(int coid)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    if (kernel.connections.erase(coid) == 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int MsgReceivePulse(int chid, void* pulse, size_t bytes, void* info)
{
    std::shared_ptr<Channel> channel = FindChannel(chid);
    if (!channel) {
        errno = ESRCH;
        return -1;
    }
    // Coming back for a pulse ends the handling of the one before.
    std::shared_ptr<Channel> previous = handlingMark.Take();
    if (previous != channel) {
        HandlingMark::Done(previous);
    }
    std::unique_lock<std::mutex> lock(channel->mutex);
    if (previous == channel) {
        --channel->handling;
    }
    channel->served = true;
    ++channel->waiting;
    channel->changed.notify_all();
    channel->changed.wait(lock, [&] { return channel->destroyed || !channel->pulses.empty(); });
    --channel->waiting;
    if (channel->destroyed) {
        channel->changed.notify_all();
        errno = ESRCH;
        return -1;
    }
    Pulse taken = channel->pulses.front().pulse;
    channel->pulses.pop_front();
    ++channel->handling;
    handlingMark.Set(channel);
    channel->changed.notify_all();
    lock.unlock();
    if (pulse) {
        std::memcpy(pulse, &taken, std::min(bytes, sizeof(taken)));
    }
    return 0;
}

int MsgSendPulse(int coid, int priority, int code, int value) { return SendPulse(coid, priority, code, value, false); }

int SendEventPulse(const SigEvent& event)
{
    if (event.notify != kSigevPulse) {
        return 0;
    }
    return SendPulse(event.coid, event.priority, event.code, event.value, true);
}

void LimitChannels(int count)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    kernel.limit = count;
}

void ResetChannels()
{
    std::map<int, std::shared_ptr<Channel>> channels;
    {
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.mutex);
        channels.swap(kernel.channels);
        kernel.connections.clear();
        kernel.limit = -1;
    }
    for (auto& entry : channels) {
        MarkDestroyed(*entry.second);
    }
}

}  // namespace Platform
