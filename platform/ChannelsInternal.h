#pragma once
// What the sources of the channels share: the channel and connection tables of this process, a
// channel's queues of pulses and messages, and the mark of the pulse a thread is handling.
// Channels.cpp keeps the channels, connections and pulses; Messages.cpp the message passing.

#include "platform/Channels.h"
#include "platform/MessageSocket.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {
namespace ChannelsInternal {

// Connection ids that are not side-channel ones are numbered apart from file and device
// descriptors.
constexpr int kFirstConnection = 1 << 22;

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

// Lets a local sender go with the status (or the errno) and up to its reply buffer of the data.
void Answer(LocalSend& send, long status, int error, const void* reply, size_t bytes);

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

extern thread_local HandlingMark handlingMark;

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

// Never destroyed: receiving threads may still be blocked in it when the process ends.
Kernel& TheKernel();

// Fails the messages received from the channel and not answered yet.
void FailPendingReplies(const std::function<bool(int)>& ofChannel);

std::shared_ptr<Channel> FindChannel(int chid);

// A receiving thread comes back to wait on the channel: the handling of what it took before ends
// (the sender of a pulse handed over in virtual time is let go), and it counts as waiting. Returns
// with the channel's lock held.
std::unique_lock<std::mutex> ComeBackToWait(const std::shared_ptr<Channel>& channel);

// Takes the first pulse queued on the channel, whose lock the caller holds: the thread is handling
// it from now on (until it comes back to wait).
Pulse TakePulse(const std::shared_ptr<Channel>& channel);

}  // namespace ChannelsInternal
}  // namespace Platform
