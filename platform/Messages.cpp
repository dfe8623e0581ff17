/*
 * Passes messages from a sender to a receiving channel, either within this process or from another
 * one through MessageSocket. A local MsgSend queues a LocalSend on the channel and sleeps on it,
 * while a remote one makes a socket round trip. MsgReceive takes a pulse first, then a queued
 * local message, then a message from the channel's socket, which one receiving thread at a time
 * polls while the others wait on the channel's condition. Each received message is filed under a
 * fresh receive id in the kernel's reply table, and MsgReply or MsgError removes it and answers
 * either the LocalSend or the socket connection. TimerTimeout arms a per-thread deadline for the
 * next MsgReceive only.
 */
#include "platform/Messages.h"

#include "platform/ChannelsInternal.h"
#include "platform/Clock.h"
#include "platform/DeadlineWait.h"
#include "platform/MessageSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform {

using namespace ChannelsInternal;

namespace {

// Longest single real wait of a timed receive; the deadline decides the rest.
constexpr std::chrono::milliseconds kLongestWait{100};

// Hands out ids from nextReceive under repliesMutex, wrapping from INT_MAX to 1 rather than to 0
// or a negative value, since MsgReceive returns 0 for a pulse and -1 for failure; ids still
// pending are skipped.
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

// Removing the entry makes each receive id answerable once: a second MsgReply with the same id
// finds nothing and fails with ESRCH.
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

// Per thread and swapped out by MsgReceive, so a TimerTimeout governs only the calling thread's
// next receive.
thread_local std::optional<std::chrono::nanoseconds> receiveDeadline;

// A message that came in from another process on an accepted connection.
struct Incoming {
    // -1 means no message was taken in this turn.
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
    // EINTR is treated like no data yet, so the connection stays for a later turn.
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    // Covers end of file (0), other errors and a packet shorter than the header, such as the empty
    // close of a probe.
    if (length < static_cast<ssize_t>(sizeof incoming.header)) {
        return -1;
    }
    incoming.connection = fd;
    // The whole message size thanks to MSG_TRUNC, which may exceed bytes: a 200-byte message read
    // with a 64-byte buffer gives length 200, and FillInfo later reports 64 copied and 200 sent.
    incoming.length = static_cast<size_t>(length) - sizeof incoming.header;
    return 1;
}

// The polling thread's turn: one wait on the socket, the accepted connections and the wake-up,
// then the first message that is there. Only this thread touches the accepted list meanwhile.
Incoming PollOnce(Channel& channel, const DeadlineWait& wait, void* message, size_t bytes)
{
    Incoming incoming;
    std::vector<pollfd> fds;
    // The wake descriptor must be index 0 and the listener index 1, because the revents checks
    // below rely on that order.
    fds.push_back({channel.wake, POLLIN, 0});
    fds.push_back({channel.listener, POLLIN, 0});
    for (int fd : channel.accepted) {
        fds.push_back({fd, POLLIN, 0});
    }
    // Without a deadline the poll waits without limit; with one it waits at most kLongestWait at a
    // time, split into seconds and nanoseconds, so 1500000000 ns becomes 1 s plus 500000000 ns.
    timespec timeout{};
    timespec* limit = nullptr;
    if (wait.HasDeadline()) {
        std::chrono::nanoseconds real = wait.NextRealWait(kLongestWait);
        timeout.tv_sec = static_cast<time_t>(real.count() / 1000000000LL);
        timeout.tv_nsec = static_cast<long>(real.count() % 1000000000LL);
        limit = &timeout;
    }
    // A time-out or an interrupted poll returns no message; MsgReceive then checks the deadline
    // and loops.
    if (ppoll(fds.data(), fds.size(), limit, nullptr) <= 0) {
        return incoming;
    }
    if (fds[0].revents != 0) {
        uint64_t count;
        // Reads from the wake descriptor so the pending wake-up is consumed.
        [[maybe_unused]] ssize_t drained = read(channel.wake, &count, sizeof count);
    }
    if (fds[1].revents != 0) {
        // Accepts until accept4 fails, which on the non-blocking listener includes having no
        // connection left.
        for (;;) {
            int fd = accept4(channel.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            channel.accepted.push_back(fd);
        }
    }
    // A connection leaves the list once it gave a message, after which the caller owns it until
    // the reply, or once it ended, in which case it is closed here. Only the first message is
    // taken, since message holds one, and the rest wait for the next turn.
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
        // Sizes are clamped to INT32_MAX to fit the 32-bit fields, and info has no alignment rule,
        // hence memcpy.
        MessageInfo filled{static_cast<int32_t>(pid), chid, static_cast<int32_t>(copied),
                           static_cast<int32_t>(std::min<size_t>(sent, INT32_MAX)),
                           static_cast<int32_t>(std::min<size_t>(replyBytes, INT32_MAX))};
        std::memcpy(info, &filled, sizeof filled);
    }
}

}  // namespace

namespace ChannelsInternal {

void Answer(LocalSend& send, long status, int error, const void* reply, size_t bytes)
{
    std::lock_guard<std::mutex> lock(send.mutex);
    // Reply data is copied only on success and when both sides have a buffer, cut to the sender's
    // size: 100 reply bytes into a 40-byte buffer copy 40. done is set under send.mutex so
    // MsgSend's wait predicate sees it.
    if (error == 0 && reply && send.reply) {
        std::memcpy(send.reply, reply, std::min(bytes, send.replyBytes));
    }
    send.status = status;
    send.error = error;
    send.done = true;
    send.answered.notify_all();
}

// Fails the messages received from the channel and not answered yet.
void FailPendingReplies(const std::function<bool(int)>& ofChannel)
{
    // Entries are gathered under repliesMutex and answered after it is released; a local sender
    // gets ESRCH, while a remote one sees its connection close and reports ESRCH from its receive.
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

}  // namespace ChannelsInternal

long MsgSend(int coid, const void* message, size_t bytes, void* reply, size_t replyBytes)
{
    std::shared_ptr<Channel> channel;
    std::optional<RemoteChannel> remote;
    {
        Kernel& kernel = TheKernel();
        // Both tables are searched under kernel.mutex, and the channel's shared_ptr or the copied
        // remote keeps what is needed once the lock is released.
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
    // Shared, so the sender's wait and the receiver's pending reply both hold it until the answer;
    // null buffers count as zero bytes.
    auto send = std::make_shared<LocalSend>();
    send->message = message;
    send->bytes = message ? bytes : 0;
    send->reply = reply;
    send->replyBytes = reply ? replyBytes : 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Checked under the channel mutex so no message is queued after destruction, where nobody
        // would answer it.
        if (channel->destroyed) {
            errno = ESRCH;
            return -1;
        }
        channel->messages.push_back(send);
        // Wake interrupts a thread blocked in the socket poll and notify_all wakes those waiting
        // on the condition, so either kind of receiver picks up the message.
        channel->Wake();
        channel->changed.notify_all();
    }
    std::unique_lock<std::mutex> lock(send->mutex);
    // There is no time limit here: the wait ends only when Answer runs, through MsgReply, MsgError
    // or FailPendingReplies.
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
    // swap leaves receiveDeadline empty, so this call consumes the time-out.
    deadline.swap(receiveDeadline);
    std::shared_ptr<Channel> channel = FindChannel(chid);
    if (!channel) {
        errno = ESRCH;
        return -1;
    }
    DeadlineWait wait = deadline ? DeadlineWait(*deadline) : DeadlineWait();
    // Coming back for a message ends the handling of the pulse before, as in MsgReceivePulse.
    std::unique_lock<std::mutex> lock = ComeBackToWait(channel);
    // Every return after ComeBackToWait goes through leave, which lowers waiting by one and tells
    // the others on changed.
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
        // Pulses come before messages, and both come before the time-out check, so anything
        // already queued is delivered even after the deadline has passed.
        if (!channel->pulses.empty()) {
            Pulse taken = TakePulse(channel);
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
            // The copy runs outside the lock; the sender is still blocked in MsgSend, so its
            // message buffer stays valid.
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
        // At most one receiver polls the socket, flagged by polling under the lock. The lock is
        // released during the poll so senders can queue and wake it, while the other receivers
        // wait on changed.
        if (channel->listener >= 0 && !channel->polling) {
            channel->polling = true;
            lock.unlock();
            Incoming incoming = PollOnce(*channel, wait, message, bytes);
            lock.lock();
            channel->polling = false;
            // Lets a waiting receiver take over polling or find a message queued meanwhile.
            channel->changed.notify_all();
            // The channel was destroyed during the poll: a taken connection is closed so its
            // sender gets ESRCH, and the next loop returns ESRCH here.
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
            // A receiver that is not polling sleeps on changed in slices of at most kLongestWait
            // when a deadline is armed, and without limit otherwise.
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

// TakeReply makes this the only answer for the id; a local sender is released at once, a remote
// one through its socket, where a failed send is ESRCH.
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

// The clock argument is ignored; the deadline is absolute on Clock::Monotonic, and a call without
// kTimeoutReceive clears one already armed.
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
