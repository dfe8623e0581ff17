#pragma once
// Messaging between the device's processes over named channels. A channel name resolves to a
// channel id (a slot of the registry "/Notification", ConnectionManagement.h); a process
// subscribes to the ids it receives, and sends to any id. A send goes at once, by synchronous
// message passing, to the process the registry names as the channel's receiver, whose receive
// thread answers it and queues the message for recvMsg. A message to a channel with no receiver
// waits in a queue per destination until a transmit thread sees a receiver publish itself.
//
// Frame of one send: the destination channel id (4 bytes), then the message (id and payload,
// NMMessage.h), at most kMaxMessageSize bytes.
//
// Lock order: registry mutex, send-queue mutex, connection cache. A slot mutex is taken with no
// other lock held (only the cache follows it, when a failed send drops its connection).

#include "CoreSystem/ConnectionManagement.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace NM {

class NMClient {
public:
    // Largest message (id included) one send carries.
    static constexpr int kMaxMessageSize = 10236;
    // One receive: the destination word, a largest message, and room to spare.
    static constexpr int kReceiveBufferSize = 10248;
    // A message arriving with more than this many waiting for recvMsg is dropped.
    static constexpr size_t kReceiveQueueLimit = 2503;
    // A message for a destination with more than this many queued is refused.
    static constexpr size_t kSendQueueLimit = 2504;

    // Maps the registry when it exists; starts no thread. A non-blocking client's recvMsg never
    // waits.
    explicit NMClient(bool nonBlocking = false);
    // Withdraws this client's subscriptions (where the registry still names it), stops and joins
    // its threads (messages still queued for sending are dropped) and frees what is queued.
    virtual ~NMClient();
    NMClient(const NMClient&) = delete;
    NMClient& operator=(const NMClient&) = delete;

    // The channel id of the name (claiming a slot for a new one); -1 without a registry.
    int getChannelId(const char* name);
    // Publishes this process as the channel's receiver, making the receive channel and thread
    // first; the channel id, or -1.
    int subscribe(int channelId);
    // Sends at once, or queues while the channel has no receiver (or earlier messages to it
    // still wait); the size, or -1.
    int sendMsg(int channelId, const void* message, int size);
    // The oldest received message (at most bufferSize bytes of it copied) and, through the
    // pointer, the channel it arrived on; the bytes copied, or -1 when none.
    int recvMsg(int* channelId, void* buffer, int bufferSize);

    // One synchronous send over the connection; the size, or -1 (the channel then shows no
    // receiver, until one publishes again).
    int sendMessage(int channelId, int connectionId, const void* message, int size);
    // Appends a copy to the destination's send queue and makes sure a transmit thread runs; the
    // size, or -1.
    int queueMessage(int channelId, const void* message, int size);

    static void* receiveMessage(void* client);
    static void* transmitQueue(void* client);

private:
    struct Buffered {
        int length;
        std::unique_ptr<unsigned char[]> bytes;
    };

    bool ValidChannel(int channelId) const;
    // Starts the transmit thread unless it runs; called with the send-queue mutex held.
    void StartTransmitLocked();
    void StopTransmitThread();
    void StopReceiveThread();
    void ReceiveLoop();
    void TransmitLoop();
    // One pass over the destinations: sends what can go. With the send-queue mutex held.
    void SendReachableLocked(std::unique_lock<std::mutex>& queueLock);
    // Queues a received message, taking the buffer and leaving a fresh one (or leaving it when
    // the message is dropped).
    void QueueReceived(int length, std::unique_ptr<unsigned char[]>& buffer);

    int ownChid_;
    ConnectionManagement connections_;
    bool nonBlocking_;

    // Guards the send queues and the transmit thread's state.
    std::mutex sendQueueMutex_;
    std::map<int, std::deque<Buffered>> sendQueues_;
    pthread_t transmitThread_;
    // Whether transmitThread_ names a thread not yet joined, and whether that thread still runs
    // (it ends by itself once every queue is empty).
    bool transmitJoinable_;
    bool transmitRunning_;
    bool stopping_;

    // Guards the receive side's set-up (the channel, the thread and the subscribed list).
    std::mutex subscribeMutex_;
    std::atomic<bool> running_;
    pthread_t receiveThread_;
    bool receiveJoinable_;

    std::mutex receiveMutex_;
    sem_t receiveSemaphore_;
    std::deque<Buffered> receiveQueue_;
    std::vector<int> subscribed_;
};

}  // namespace NM
