// The message client's receive and transmit threads, and the application's receive.

#include "CoreSystem/NMClient.h"

#include "platform/Clock.h"
#include "platform/Messages.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

namespace NM {

namespace {

// How long one receive waits before the thread looks at its running flag again.
constexpr std::chrono::nanoseconds kReceiveTimeout = std::chrono::seconds(2);
// How long the transmit thread waits for a publish before it looks at its queues again.
constexpr std::chrono::nanoseconds kPublishWait = std::chrono::seconds(5);

}  // namespace

void* NMClient::receiveMessage(void* client)
{
    static_cast<NMClient*>(client)->ReceiveLoop();
    return nullptr;
}

void* NMClient::transmitQueue(void* client)
{
    static_cast<NMClient*>(client)->TransmitLoop();
    return nullptr;
}

void NMClient::ReceiveLoop()
{
    pthread_setname_np(pthread_self(), "receiveMessage");
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kReceiveBufferSize]);
    if (!buffer) {
        std::cerr << "receiveMessage bad_alloc caught: " << std::bad_alloc().what() << std::endl;
        return;
    }
    while (running_) {
        Platform::TimerTimeout(CLOCK_MONOTONIC, Platform::kTimeoutReceive, kReceiveTimeout);
        Platform::MessageInfo info{};
        int rcvid = Platform::MsgReceive(ownChid_, buffer.get(), kReceiveBufferSize, &info);
        if (rcvid == -1 && errno != ETIMEDOUT && errno != EINTR) {
            break;  // the channel is gone
        }
        if (rcvid <= 0) {
            continue;  // a time-out or a pulse
        }
        Platform::MsgReply(rcvid, 0, nullptr, 0);
        // Only what was copied counts, whatever the sender offered.
        long received = static_cast<long>(info.msglen);
        if (received > kReceiveBufferSize) {
            received = kReceiveBufferSize;
        }
        // The destination word alone carries no message.
        if (received <= 4) {
            continue;
        }
        QueueReceived(static_cast<int>(received - 4), buffer);
    }
}

void NMClient::QueueReceived(int length, std::unique_ptr<unsigned char[]>& buffer)
{
    std::lock_guard<std::mutex> lock(receiveMutex_);
    if (receiveQueue_.size() > kReceiveQueueLimit) {
        std::cout << "pid " << getpid() << " reach receive queue max" << std::endl;
        return;  // the buffer is used again for the next receive
    }
    try {
        std::unique_ptr<unsigned char[]> next(new unsigned char[kReceiveBufferSize]);
        receiveQueue_.push_back(Buffered{length, std::move(buffer)});
        buffer = std::move(next);
    } catch (const std::bad_alloc& error) {
        std::cerr << "receiveMessage bad_alloc caught: " << error.what() << std::endl;
        return;
    }
    if (!nonBlocking_) {
        sem_post(&receiveSemaphore_);
    }
}

int NMClient::recvMsg(int* channelId, void* buffer, int bufferSize)
{
    // Without a registry nothing can ever arrive.
    if (ConnectionManagement::header == nullptr) {
        return -1;
    }
    if (!nonBlocking_) {
        while (sem_wait(&receiveSemaphore_) == -1) {
            if (errno != EINTR) {
                std::cout << "error pid " << getpid() << " recvMsg" << std::endl;
                return -1;
            }
        }
    }
    Buffered entry;
    {
        std::lock_guard<std::mutex> lock(receiveMutex_);
        if (receiveQueue_.empty()) {
            return -1;
        }
        entry = std::move(receiveQueue_.front());
        receiveQueue_.pop_front();
    }
    if (channelId != nullptr) {
        std::memcpy(channelId, entry.bytes.get(), 4);
    }
    int copied = entry.length;
    if (buffer == nullptr || bufferSize < copied) {
        copied = buffer == nullptr || bufferSize < 0 ? 0 : bufferSize;
    }
    if (copied > 0) {
        std::memcpy(buffer, entry.bytes.get() + 4, static_cast<size_t>(copied));
    }
    return copied;
}

void NMClient::TransmitLoop()
{
    pthread_setname_np(pthread_self(), "transmitQueue");
    NotificationHeader* registry = ConnectionManagement::header;
    while (true) {
        LockRegistryMutex(registry->mutex);
        std::unique_lock<std::mutex> queueLock(sendQueueMutex_);
        if (stopping_ || sendQueues_.empty()) {
            transmitRunning_ = false;
            queueLock.unlock();
            Platform::SharedMutexUnlock(registry->mutex);
            return;
        }
        bool reachable = false;
        for (const auto& queue : sendQueues_) {
            if (connections_.connect(queue.first) != -1) {
                reachable = true;
                break;
            }
        }
        queueLock.unlock();
        if (!reachable) {
            // A publish broadcasts under the registry mutex, which is held from the look above
            // until the wait releases it: no publish goes unseen. The time-out is a backstop.
            Platform::SharedConditionWaitUntil(registry->condition, registry->mutex,
                                               Platform::Clock::Monotonic() + kPublishWait);
            Platform::SharedMutexUnlock(registry->mutex);
            continue;
        }
        Platform::SharedMutexUnlock(registry->mutex);
        queueLock.lock();
        SendReachableLocked(queueLock);
        if (stopping_ || sendQueues_.empty()) {
            // Decided under the send-queue mutex: a message queued after this starts a new thread.
            transmitRunning_ = false;
            return;
        }
    }
}

void NMClient::SendReachableLocked(std::unique_lock<std::mutex>& queueLock)
{
    int next = 0;
    while (!stopping_) {
        auto destination = sendQueues_.lower_bound(next);
        if (destination == sendQueues_.end()) {
            return;
        }
        int channelId = destination->first;
        next = channelId + 1;
        int connectionId = connections_.connect(channelId);
        if (connectionId == -1) {
            continue;
        }
        bool failed = false;
        while (!stopping_ && !failed) {
            auto queue = sendQueues_.find(channelId);
            if (queue == sendQueues_.end() || queue->second.empty()) {
                break;
            }
            Buffered message = std::move(queue->second.front());
            queue->second.pop_front();
            queueLock.unlock();
            // A message whose send fails is dropped; the rest wait for the next receiver.
            failed = sendMessage(channelId, connectionId, message.bytes.get(), message.length) == -1;
            queueLock.lock();
        }
        auto queue = sendQueues_.find(channelId);
        if (!stopping_ && !failed && queue != sendQueues_.end() && queue->second.empty()) {
            std::cout << "pid " << getpid() << " queue [" << channelId << "] emptied" << std::endl;
            sendQueues_.erase(queue);
        }
    }
}

}  // namespace NM
