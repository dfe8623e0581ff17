#include "CoreSystem/NMClient.h"

#include "platform/Messages.h"

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <new>

namespace NM {

NMClient::NMClient(bool nonBlocking)
    : ownChid_(-1),
      nonBlocking_(nonBlocking),
      transmitThread_(),
      transmitJoinable_(false),
      transmitRunning_(false),
      stopping_(false),
      running_(true),
      receiveThread_(),
      receiveJoinable_(false)
{
    // Without a registry every operation reports -1.
    connections_.open();
    sem_init(&receiveSemaphore_, 0, 0);
}

NMClient::~NMClient()
{
    {
        std::lock_guard<std::mutex> lock(subscribeMutex_);
        // Withdraw only registrations that are still ours: a receiver of another process (or a
        // later client of ours) that published meanwhile keeps its channel.
        for (int channelId : subscribed_) {
            connections_.disconnect(channelId, ReceiverAddress{static_cast<int32_t>(getpid()), ownChid_});
        }
    }
    StopTransmitThread();
    StopReceiveThread();
    subscribed_.clear();
    receiveQueue_.clear();
    sem_destroy(&receiveSemaphore_);
}

bool NMClient::ValidChannel(int channelId) const
{
    return ConnectionManagement::header != nullptr && channelId >= 0 && channelId < ConnectionManagement::slotCount();
}

int NMClient::getChannelId(const char* name)
{
    if (ConnectionManagement::header == nullptr) {
        return -1;
    }
    return connections_.getSlot(name);
}

int NMClient::subscribe(int channelId)
{
    std::cout << "pid " << getpid() << " subscribe " << channelId << std::endl;
    if (!ValidChannel(channelId)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(subscribeMutex_);
    if (ownChid_ == -1) {
        ownChid_ = Platform::ChannelCreate(0);
        if (ownChid_ == -1) {
            return -1;
        }
    }
    if (!receiveJoinable_) {
        running_ = true;
        receiveJoinable_ = pthread_create(&receiveThread_, nullptr, &NMClient::receiveMessage, this) == 0;
    }
    // A channel nobody receives on must not be published: its senders would lose every message.
    if (!receiveJoinable_) {
        return -1;
    }
    subscribed_.push_back(channelId);
    return connections_.publish(channelId, ownChid_);
}

int NMClient::sendMsg(int channelId, const void* message, int size)
{
    if (!ValidChannel(channelId) || size < 0 || size > kMaxMessageSize || (message == nullptr && size > 0)) {
        return -1;
    }
    int connectionId = connections_.connect(channelId);
    if (connectionId == -1) {
        return queueMessage(channelId, message, size);
    }
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(sendQueueMutex_);
        waiting = sendQueues_.count(channelId) != 0;
    }
    // Messages to this destination still wait: queue behind them to keep their order.
    if (waiting) {
        return queueMessage(channelId, message, size);
    }
    return sendMessage(channelId, connectionId, message, size);
}

int NMClient::sendMessage(int channelId, int connectionId, const void* message, int size)
{
    if (!ValidChannel(channelId) || size < 0 || size > kMaxMessageSize || (message == nullptr && size > 0)) {
        return -1;
    }
    // Each send stages its own frame, so threads of one client may send at once.
    unsigned char frame[4 + kMaxMessageSize];
    std::memcpy(frame, &channelId, 4);
    if (size > 0) {
        std::memcpy(frame + 4, message, static_cast<size_t>(size));
    }
    NotificationSlot& slot = ConnectionManagement::slots[channelId];
    LockRegistryMutex(slot.mutex);
    long status = Platform::MsgSend(connectionId, frame, static_cast<size_t>(size) + 4, nullptr, 0);
    if (status != -1) {
        Platform::SharedMutexUnlock(slot.mutex);
        return size;
    }
    // The receiver went away: the channel shows no receiver until one publishes again.
    connections_.dropConnection(channelId, connectionId);
    Platform::SharedMutexUnlock(slot.mutex);
    std::cout << "error pid " << getpid() << " sendMessage ch " << channelId << " channel " << connectionId
              << std::endl;
    return -1;
}

int NMClient::queueMessage(int channelId, const void* message, int size)
{
    if (!ValidChannel(channelId) || size < 0 || size > kMaxMessageSize || (message == nullptr && size > 0)) {
        return -1;
    }
    std::unique_lock<std::mutex> lock(sendQueueMutex_);
    if (stopping_) {
        return -1;
    }
    try {
        std::deque<Buffered>& queue = sendQueues_[channelId];
        if (queue.size() > kSendQueueLimit) {
            lock.unlock();
            std::cout << "pid " << getpid() << " reach queue [" << channelId << "] max" << std::endl;
            return -1;
        }
        std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(size) + 1]);
        if (size > 0) {
            std::memcpy(copy.get(), message, static_cast<size_t>(size));
        }
        queue.push_back(Buffered{size, std::move(copy)});
        // Decided under the same lock as the thread's end, so no message is left behind.
        StartTransmitLocked();
    } catch (const std::bad_alloc& error) {
        auto queue = sendQueues_.find(channelId);
        if (queue != sendQueues_.end() && queue->second.empty()) {
            sendQueues_.erase(queue);
        }
        lock.unlock();
        std::cerr << "queueMessage bad_alloc caught: " << error.what() << std::endl;
        return -1;
    }
    return size;
}

void NMClient::StartTransmitLocked()
{
    if (transmitRunning_) {
        return;
    }
    // A thread that ended by itself is joined first: it set transmitRunning_ under this mutex
    // and takes no lock after that.
    if (transmitJoinable_) {
        pthread_join(transmitThread_, nullptr);
        transmitJoinable_ = false;
    }
    transmitJoinable_ = pthread_create(&transmitThread_, nullptr, &NMClient::transmitQueue, this) == 0;
    transmitRunning_ = transmitJoinable_;
}

void NMClient::StopTransmitThread()
{
    NotificationHeader* registry = ConnectionManagement::header;
    if (registry != nullptr) {
        LockRegistryMutex(registry->mutex);
    }
    {
        std::lock_guard<std::mutex> lock(sendQueueMutex_);
        stopping_ = true;
        sendQueues_.clear();
    }
    if (registry != nullptr) {
        // Wakes the thread if it waits for a receiver; it then sees stopping_ and ends.
        Platform::SharedConditionBroadcast(registry->condition);
        Platform::SharedMutexUnlock(registry->mutex);
    }
    bool joinable;
    {
        std::lock_guard<std::mutex> lock(sendQueueMutex_);
        joinable = transmitJoinable_;
        transmitJoinable_ = false;
    }
    if (joinable) {
        pthread_join(transmitThread_, nullptr);
    }
}

void NMClient::StopReceiveThread()
{
    std::lock_guard<std::mutex> lock(subscribeMutex_);
    running_ = false;
    if (ownChid_ != -1) {
        // Ends a receive in progress at once instead of at its time-out.
        Platform::ChannelDestroy(ownChid_);
    }
    if (receiveJoinable_) {
        pthread_join(receiveThread_, nullptr);
        receiveJoinable_ = false;
    }
    ownChid_ = -1;
}

}  // namespace NM
