#include "Channels.h"

#include "Clock.h"
#include "DeadlineWait.h"
#include "MessageSocket.h"
#include "Platform.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

// Longest single real wait of a timed receive; the deadline decides the rest.
constexpr std::chrono::milliseconds kLongestWait{100};

struct QueuedPulse {
    int priority;
    Pulse pulse;
};

// A message from a thread of this process: its sender waits on it until it is answered.
struct LocalSend {
    const void* message = nullptr;
    size_t bytes = 0;
    void* reply = nullptr;
    size_t replyBytes = 0;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    long status = 0;
    int error = 0;
};

void Answer(LocalSend& send, long status, int error, const void* reply, size_t bytes)
{
    std::lock_guard<std::mutex> lock(send.mutex);
    if (error == 0 && reply && send.reply) {
        std::memcpy(send.reply, reply, std::min(bytes, send.replyBytes));
    }
    send.status = status;
    send.error = error;
    send.done = true;
    send.answered.notify_all();
}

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

    // Messages from threads of this process, oldest first.
    std::deque<std::shared_ptr<LocalSend>> messages;
    // Messages from other processes arrive on the listening socket. One receiving thread at a time
    // polls it and the connections it accepted (their message not read yet); the others wait on
    // changed. A pulse, a local message or the destroy wakes the polling thread through wake.
    int listener = -1;
    int wake = -1;
    std::vector<int> accepted;
    bool polling = false;

    explicit Channel(int chid)
    {
        listener = MessageSocket::Listen(chid);
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Channel() { CloseTransport(); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // With the mutex held (or by its last owner). Senders waiting on an accepted connection see
    // it close and fail with ESRCH.
    void CloseTransport()
    {
        for (int* fd : {&listener, &wake}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
        for (int fd : accepted) {
            close(fd);
        }
        accepted.clear();
    }
    // With the mutex held: stops a thread polling the socket, so that it looks at the queues.
    void Wake() const
    {
        if (wake >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
        }
    }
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

// A connection to a channel of another process.
struct RemoteChannel {
    pid_t pid;
    int chid;
};

// A received message waiting for its reply: a connection of another process's sender, or a
// sender of this process.
struct PendingReply {
    int chid = -1;
    int connection = -1;
    std::shared_ptr<LocalSend> local;
};

struct Kernel {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Channel>> channels;
    // A connection keeps its channel object, so that sends after a destroy fail cleanly.
    std::map<int, std::shared_ptr<Channel>> connections;
    std::map<int, RemoteChannel> remotes;
    // Taken on its own, after no other lock or after a channel's.
    std::mutex repliesMutex;
    std::map<int, PendingReply> replies;
    int nextReceive = 1;
    int nextChannel = 1;
    int nextConnection = kFirstConnection;
    int nextSideConnection = kSideChannel;
    int limit = -1;
};

Kernel& TheKernel();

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

// Never destroyed: receiving threads may still be blocked in it when the process ends.
Kernel& TheKernel()
{
    static Kernel* kernel = [] {
        pthread_atfork(ForkPrepare, ForkParent, ForkChild);
        return new Kernel;
    }();
    return *kernel;
}

// Fails the messages received from the channel and not answered yet.
void FailPendingReplies(const std::function<bool(int)>& ofChannel)
{
    std::vector<PendingReply> failed;
    {
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.repliesMutex);
        for (auto it = kernel.replies.begin(); it != kernel.replies.end();) {
            if (ofChannel(it->second.chid)) {
                failed.push_back(std::move(it->second));
                it = kernel.replies.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (PendingReply& pending : failed) {
        if (pending.local) {
            Answer(*pending.local, -1, ESRCH, nullptr, 0);
        } else {
            close(pending.connection);
        }
    }
}

int RegisterReply(PendingReply pending)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.repliesMutex);
    int rcvid;
    do {
        rcvid = kernel.nextReceive;
        kernel.nextReceive = kernel.nextReceive == INT_MAX ? 1 : kernel.nextReceive + 1;
    } while (kernel.replies.count(rcvid) != 0);
    kernel.replies[rcvid] = std::move(pending);
    return rcvid;
}

std::optional<PendingReply> TakeReply(int rcvid)
{
    Kernel& kernel = TheKernel();
    std::lock_guard<std::mutex> lock(kernel.repliesMutex);
    auto it = kernel.replies.find(rcvid);
    if (it == kernel.replies.end()) {
        return std::nullopt;
    }
    PendingReply pending = std::move(it->second);
    kernel.replies.erase(it);
    return pending;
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

thread_local std::optional<std::chrono::nanoseconds> receiveDeadline;

// A message that came in from another process on an accepted connection.
struct Incoming {
    int connection = -1;
    MessageSocket::SendHeader header{};
    size_t length = 0;
};

// Reads the message of an accepted connection when it is there: 1 with it, 0 when it has not
// come yet, -1 when the connection ended without one (the probe of a ConnectAttach).
int ReadIncoming(int fd, void* message, size_t bytes, Incoming& incoming)
{
    iovec in[2] = {{&incoming.header, sizeof incoming.header}, {message, message ? bytes : 0}};
    msghdr packet{};
    packet.msg_iov = in;
    packet.msg_iovlen = 2;
    // MSG_TRUNC: the length of the whole packet, also when the buffer takes only part of it.
    ssize_t length = recvmsg(fd, &packet, MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    if (length < static_cast<ssize_t>(sizeof incoming.header)) {
        return -1;
    }
    incoming.connection = fd;
    incoming.length = static_cast<size_t>(length) - sizeof incoming.header;
    return 1;
}

// The polling thread's turn: one wait on the socket, the accepted connections and the wake-up,
// then the first message that is there. Only this thread touches the accepted list meanwhile.
Incoming PollOnce(Channel& channel, const DeadlineWait& wait, void* message, size_t bytes)
{
    Incoming incoming;
    std::vector<pollfd> fds;
    fds.push_back({channel.wake, POLLIN, 0});
    fds.push_back({channel.listener, POLLIN, 0});
    for (int fd : channel.accepted) {
        fds.push_back({fd, POLLIN, 0});
    }
    timespec timeout{};
    timespec* limit = nullptr;
    if (wait.HasDeadline()) {
        std::chrono::nanoseconds real = wait.NextRealWait(kLongestWait);
        timeout.tv_sec = static_cast<time_t>(real.count() / 1000000000LL);
        timeout.tv_nsec = static_cast<long>(real.count() % 1000000000LL);
        limit = &timeout;
    }
    if (ppoll(fds.data(), fds.size(), limit, nullptr) <= 0) {
        return incoming;
    }
    if (fds[0].revents != 0) {
        uint64_t count;
        [[maybe_unused]] ssize_t drained = read(channel.wake, &count, sizeof count);
    }
    if (fds[1].revents != 0) {
        for (;;) {
            int fd = accept4(channel.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            channel.accepted.push_back(fd);
        }
    }
    for (auto it = channel.accepted.begin(); it != channel.accepted.end();) {
        int result = ReadIncoming(*it, message, bytes, incoming);
        if (result == 0) {
            ++it;
            continue;
        }
        if (result < 0) {
            close(*it);
        }
        it = channel.accepted.erase(it);
        if (result > 0) {
            break;
        }
    }
    return incoming;
}

void FillInfo(void* info, pid_t pid, int chid, size_t copied, size_t sent, size_t replyBytes)
{
    if (info) {
        MessageInfo filled{static_cast<int32_t>(pid), chid, static_cast<int32_t>(copied),
                           static_cast<int32_t>(std::min<size_t>(sent, INT32_MAX)),
                           static_cast<int32_t>(std::min<size_t>(replyBytes, INT32_MAX))};
        std::memcpy(info, &filled, sizeof filled);
    }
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
        kernel.remotes.clear();
        kernel.limit = -1;
    }
    for (auto& entry : channels) {
        MarkDestroyed(*entry.second);
    }
    FailPendingReplies([](int) { return true; });
}

// ---- Message passing between processes

long MsgSend(int coid, const void* message, size_t bytes, void* reply, size_t replyBytes)
{
    std::shared_ptr<Channel> channel;
    std::optional<RemoteChannel> remote;
    {
        Kernel& kernel = TheKernel();
        std::lock_guard<std::mutex> lock(kernel.mutex);
        auto local = kernel.connections.find(coid);
        auto other = kernel.remotes.find(coid);
        if (local != kernel.connections.end()) {
            channel = local->second;
        } else if (other != kernel.remotes.end()) {
            remote = other->second;
        } else {
            errno = EBADF;
            return -1;
        }
    }
    if (remote) {
        return MessageSocket::Send(remote->pid, remote->chid, message, bytes, reply, replyBytes);
    }
    auto send = std::make_shared<LocalSend>();
    send->message = message;
    send->bytes = message ? bytes : 0;
    send->reply = reply;
    send->replyBytes = reply ? replyBytes : 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (channel->destroyed) {
            errno = ESRCH;
            return -1;
        }
        channel->messages.push_back(send);
        channel->Wake();
        channel->changed.notify_all();
    }
    std::unique_lock<std::mutex> lock(send->mutex);
    send->answered.wait(lock, [&] { return send->done; });
    if (send->error != 0) {
        errno = send->error;
        return -1;
    }
    return send->status;
}

int MsgReceive(int chid, void* message, size_t bytes, void* info)
{
    std::optional<std::chrono::nanoseconds> deadline;
    deadline.swap(receiveDeadline);
    std::shared_ptr<Channel> channel = FindChannel(chid);
    if (!channel) {
        errno = ESRCH;
        return -1;
    }
    DeadlineWait wait = deadline ? DeadlineWait(*deadline) : DeadlineWait();
    // Coming back for a message ends the handling of the pulse before, as in MsgReceivePulse.
    std::unique_lock<std::mutex> lock = ComeBackToWait(channel);
    auto leave = [&] {
        --channel->waiting;
        channel->changed.notify_all();
    };
    bool expired = false;
    for (;;) {
        if (channel->destroyed) {
            leave();
            errno = ESRCH;
            return -1;
        }
        if (!channel->pulses.empty()) {
            Pulse taken = channel->pulses.front().pulse;
            channel->pulses.pop_front();
            ++channel->handling;
            handlingMark.Set(channel);
            leave();
            lock.unlock();
            if (message) {
                std::memcpy(message, &taken, std::min(bytes, sizeof(taken)));
            }
            return 0;
        }
        if (!channel->messages.empty()) {
            std::shared_ptr<LocalSend> send = channel->messages.front();
            channel->messages.pop_front();
            leave();
            lock.unlock();
            size_t copied = message ? std::min(bytes, send->bytes) : 0;
            if (copied > 0) {
                std::memcpy(message, send->message, copied);
            }
            FillInfo(info, getpid(), chid, copied, send->bytes, send->replyBytes);
            PendingReply pending;
            pending.chid = chid;
            pending.local = send;
            return RegisterReply(std::move(pending));
        }
        if (expired) {
            leave();
            errno = ETIMEDOUT;
            return -1;
        }
        if (channel->listener >= 0 && !channel->polling) {
            channel->polling = true;
            lock.unlock();
            Incoming incoming = PollOnce(*channel, wait, message, bytes);
            lock.lock();
            channel->polling = false;
            channel->changed.notify_all();
            if (channel->destroyed) {
                if (incoming.connection >= 0) {
                    close(incoming.connection);
                }
                channel->CloseTransport();
                continue;
            }
            if (incoming.connection >= 0) {
                leave();
                lock.unlock();
                FillInfo(info, incoming.header.pid, chid, message ? std::min(bytes, incoming.length) : 0,
                         incoming.length, incoming.header.replyBytes);
                PendingReply pending;
                pending.chid = chid;
                pending.connection = incoming.connection;
                return RegisterReply(std::move(pending));
            }
        } else if (wait.HasDeadline()) {
            channel->changed.wait_for(lock, wait.NextRealWait(kLongestWait));
        } else {
            channel->changed.wait(lock);
        }
        // Moving the clock may run a timer that sends to this very channel.
        lock.unlock();
        expired = wait.Expired();
        lock.lock();
    }
}

namespace {

int Release(int rcvid, long status, int error, const void* reply, size_t bytes)
{
    std::optional<PendingReply> pending = TakeReply(rcvid);
    if (!pending) {
        errno = ESRCH;
        return -1;
    }
    if (pending->local) {
        Answer(*pending->local, status, error, reply, bytes);
        return 0;
    }
    return MessageSocket::Reply(pending->connection, status, error, reply, bytes);
}

}  // namespace

int MsgReply(int rcvid, long status, const void* reply, size_t bytes)
{
    return Release(rcvid, status, 0, reply, bytes);
}

int MsgError(int rcvid, int error) { return Release(rcvid, -1, error, nullptr, 0); }

int TimerTimeout(int clock, int flags, std::chrono::nanoseconds timeout)
{
    (void)clock;
    if (flags & kTimeoutReceive) {
        receiveDeadline = Clock::Monotonic() + timeout;
    } else {
        receiveDeadline.reset();
    }
    return 0;
}

}  // namespace Platform
