#pragma once
// The queue of touch and key records that the UI takes one at a time. Two reader threads feed
// it from the touch driver ("/dev/touch-dura", 28-byte records) and the key driver ("/dev/key",
// 16-bit key masks); the touch side adds the releases the driver leaves out and collapses runs of
// moves, the key side turns mask changes into press, release and combination records.
//
// Pops take the front. Key records are taken before touch records and in the order the keys
// changed; touch records come in the order the driver gave them, except the press and release
// added for a change of contact, which go in front of everything pending.

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/InputEvent.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <deque>

namespace CoreSystem {

class M2InputQueue {
public:
    explicit M2InputQueue(bool post);
    // Stops and joins the reader threads before the queue goes away.
    virtual ~M2InputQueue();
    M2InputQueue(const M2InputQueue&) = delete;
    M2InputQueue& operator=(const M2InputQueue&) = delete;

    void StartKeyThread();
    void StartTouchThread();
    // Ends both reader threads and waits for them; safe to call more than once.
    void StopThreads();

    // The front record, waiting up to the given seconds when posting is on; kind 0 when none.
    InputEvent Pop(int seconds);

    void ProcessTouch(InputEvent record);
    void ProcessKeys(InputEvent record);
    void InjectTouch(int code, int x, int y);
    void InjectKey(int keyEventCode, uint16_t mask);

    void SwapQueue(std::deque<InputEvent>& other);
    void CopyQueue(std::deque<InputEvent>& other);

    static void* TouchReceive(void* queue);
    static void* KeyReceive(void* queue);

private:
    // Adds a copy at the back, or at the front (taken before everything pending), and posts.
    void Add(const InputEvent& record, bool atFront);
    // Adds the key records of one change of the mask, in the order they are to be taken: ahead
    // of every pending touch record, behind the key records still pending, and posts each.
    void AddKeys(const InputEvent* records, size_t count);
    // Reads one whole record of the given size; false at end of input, on a failed read or when
    // the threads are being stopped.
    bool ReadRecord(int descriptor, void* record, size_t size);

    bool post_;
    std::deque<InputEvent> queue_;
    pthread_t keyThread_ = 0;
    pthread_t touchThread_ = 0;
    pthread_mutex_t mutex_;
    sem_t semaphore_;
    uint16_t lastKeyMask_ = 0;
    bool combination_ = false;
    int32_t lastContact_ = 0;
    int32_t lastTouchEventCode_ = InputEvent::kTouchRelease;

    // Stopping the readers: a pipe whose read end every reader also waits on.
    DescriptorHandle stopReader_;
    DescriptorHandle stopWriter_;
    std::atomic<bool> stopping_{false};
    bool keyStarted_ = false;
    bool touchStarted_ = false;
    // Our ticket with the drivers' nodes, which we tell how far we got.
    int readerTicket_ = 0;
};

}  // namespace CoreSystem
