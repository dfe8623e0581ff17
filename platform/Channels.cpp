#include "platform/Channels.h"

#include "platform/ChannelsInternal.h"
#include "platform/Clock.h"
#include "platform/SimulationReset.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

using namespace ChannelsInternal;

namespace {

// How long a virtual-time send waits for a channel's receiver: for a timer's first expiry, to
// let a just started thread reach its first receive; for any pulse, for the receiver to take it
// and come back. Only a receiver that is stuck makes a sender wait this long.
constexpr std::chrono::seconds kFirstReceiverWait{2};
constexpr std::chrono::seconds kHandOverWait{10};

// A child process has none of its parent's channels: their sockets must vanish with the parent,
// and the threads that served them did not come along. The child closes its copies of their
// descriptors and forgets them (the objects are left alone: a lock in them may have been held by
// a thread of the parent).
void ForkPrepare()
{
    TheKernel().mutex.lock();
    TheKernel().repliesMutex.lock();
}

void ForkParent()
{
    TheKernel().repliesMutex.unlock();
    TheKernel().mutex.unlock();
}

void ForkChild()
{
    Kernel& kernel = TheKernel();
    kernel.repliesMutex.unlock();
    kernel.mutex.unlock();
    static auto* inherited = new std::vector<std::shared_ptr<Channel>>;
    for (auto* table : {&kernel.channels, &kernel.connections}) {
        for (auto& entry : *table) {
            entry.second->CloseTransport();
            inherited->push_back(entry.second);
        }
        table->clear();
    }
    kernel.remotes.clear();
    for (auto& entry : kernel.replies) {
        if (entry.second.connection >= 0) {
            close(entry.second.connection);
        }
    }
    kernel.replies.clear();
}

}  // namespace

namespace ChannelsInternal {

thread_local HandlingMark handlingMark;

// Never destroyed: receiving threads may still be blocked in it when the process ends.
Kernel& TheKernel()
{
    static Kernel* kernel = [] {
        pthread_atfork(ForkPrepare, ForkParent, ForkChild);
        return new Kernel;
    }();
    return *kernel;
}

std::shared_ptr<Channel> FindChannel(int chid)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    auto it = kernel.channels.find(chid);
    return it == kernel.channels.end() ? nullptr : it->second;
}

// A receiving thread comes back to wait on the channel: the handling of what it took before ends
// (the sender of a pulse handed over in virtual time is let go), and it counts as waiting. Returns
// with the channel's lock held.
std::unique_lock<std::mutex> ComeBackToWait(const std::shared_ptr<Channel>& channel)
{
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
    return lock;
}

Pulse TakePulse(const std::shared_ptr<Channel>& channel)
{
    Pulse taken = channel->pulses.front().pulse;
    channel->pulses.pop_front();
    ++channel->handling;
    handlingMark.Set(channel);
    return taken;
}

}  // namespace ChannelsInternal

namespace {

void MarkDestroyed(Channel& channel)
{
    std::deque<std::shared_ptr<LocalSend>> senders;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.destroyed = true;
        channel.pulses.clear();
        senders.swap(channel.messages);
        channel.Wake();
        if (!channel.polling) {
            channel.CloseTransport();
        }
        channel.changed.notify_all();
    }
    for (auto& sender : senders) {
        Answer(*sender, -1, ESRCH, nullptr, 0);
    }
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
        channel->Wake();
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
    kernel.channels[chid] = std::make_shared<Channel>(chid);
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
    FailPendingReplies([chid](int of) { return of == chid; });
    return 0;
}

int ConnectAttach(uint32_t nd, pid_t pid, int chid, unsigned index, int flags)
{
    if (nd != kLocalNode) {
        errno = ESRCH;
        return -1;
    }
    if (pid != 0 && pid != getpid()) {
        // Whether anybody listens there: the receiver takes the probe's empty connection and
        // drops it.
        int probe = MessageSocket::Connect(pid, chid);
        if (probe < 0) {
            errno = ESRCH;
            return -1;
        }
        close(probe);
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.mutex);
        int coid = (index & kSideChannel) ? kernel.nextSideConnection++ : kernel.nextConnection++;
        kernel.remotes[coid] = RemoteChannel{pid, chid};
        return coid;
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
    if (kernel.connections.erase(coid) == 0 && kernel.remotes.erase(coid) == 0) {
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
    std::unique_lock<std::mutex> lock = ComeBackToWait(channel);
    channel->changed.wait(lock, [&] { return channel->destroyed || !channel->pulses.empty(); });
    --channel->waiting;
    if (channel->destroyed) {
        channel->changed.notify_all();
        errno = ESRCH;
        return -1;
    }
    Pulse taken = TakePulse(channel);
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
        kernel.remotes.clear();
        kernel.limit = -1;
    }
    for (auto& entry : channels) {
        MarkDestroyed(*entry.second);
    }
    FailPendingReplies([](int) { return true; });
}

}  // namespace Platform
