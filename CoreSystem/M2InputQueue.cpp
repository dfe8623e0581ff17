/*
 * Runs two reader threads, one for touch and one for the front keys, that block on their device
 * nodes, turn each driver record into an InputEvent and add it to a deque shared under mutex_. Pop
 * takes records from the front and, when post is set, first waits on a semaphore that is posted
 * once for each record added. Touch records are reshaped before queuing: a change of contact while
 * down adds a release and a press, and a run of moves collapses into the newest. Key masks become
 * pressed, released or combination records placed behind the key records still pending.
 * StopThreads wakes the readers through a pipe and joins them; the destructor calls it before
 * tearing anything down.
 */
#include "CoreSystem/M2InputQueue.h"

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/InputReaders.h"
#include "platform/Waits.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <cstring>
#include <iostream>

namespace CoreSystem {

namespace {

constexpr const char* kTouchNode = "/dev/touch-dura";
constexpr const char* kKeyNode = "/dev/key";

// The number of keys held, for example 0x0005 gives 2.
int KeyCount(uint16_t mask) { return static_cast<int>(std::bitset<16>(mask).count()); }

}  // namespace

M2InputQueue::M2InputQueue(bool post) : post_(post)
{
    pthread_mutex_init(&mutex_, nullptr);
    sem_init(&semaphore_, 0, 0);
    int stopPipe[2];
    // When pipe fails the stop handles stay empty, and StopThreads then has no byte to write.
    if (::pipe(stopPipe) == 0) {
        stopReader_.reset(stopPipe[0]);
        stopWriter_.reset(stopPipe[1]);
    }
    // The callback reports whether records are waiting and takes mutex_ to look; its ticket is
    // kept for Detach.
    readerTicket_ = Platform::InputReaders::Attach([this] {
        pthread_mutex_lock(&mutex_);
        bool holds = !queue_.empty();
        pthread_mutex_unlock(&mutex_);
        return holds;
    });
}

M2InputQueue::~M2InputQueue()
{
    // The threads use the mutex, the semaphore and the stop pipe, so they are joined before any of
    // these are released.
    StopThreads();
    Platform::InputReaders::Detach(readerTicket_);
    stopReader_.reset();
    stopWriter_.reset();
    sem_destroy(&semaphore_);
    pthread_mutex_destroy(&mutex_);
}

void M2InputQueue::StartKeyThread()
{
    if (!keyStarted_) {
        keyStarted_ = pthread_create(&keyThread_, nullptr, KeyReceive, this) == 0;
    }
}

void M2InputQueue::StartTouchThread()
{
    if (!touchStarted_) {
        touchStarted_ = pthread_create(&touchThread_, nullptr, TouchReceive, this) == 0;
    }
}

void M2InputQueue::StopThreads()
{
    // The exchange lets only the first call write the wake byte. The byte is never read, so the
    // pipe stays readable and every later poll on it returns at once.
    if (!stopping_.exchange(true) && stopWriter_) {
        char wake = 1;
        ssize_t written = ::write(stopWriter_.get(), &wake, 1);
        (void)written;
    }
    // Clearing the started flags keeps a second StopThreads from joining the same thread twice.
    if (keyStarted_) {
        pthread_join(keyThread_, nullptr);
        keyStarted_ = false;
    }
    if (touchStarted_) {
        pthread_join(touchThread_, nullptr);
        touchStarted_ = false;
    }
}

// Loops over short reads until exactly size bytes are in record. It returns false on a stop
// request, on end of file, or on any error other than EINTR, and the record may then be only
// partly filled.
bool M2InputQueue::ReadRecord(int descriptor, void* record, size_t size)
{
    size_t got = 0;
    char* bytes = static_cast<char*>(record);
    while (got < size) {
        if (stopping_) {
            return false;
        }
        // Descriptors below kFirstDeviceDescriptor are polled together with the stop pipe, so a
        // stop can interrupt the wait. Others are read directly, and a stop is then seen only
        // between reads.
        if (descriptor < Platform::kFirstDeviceDescriptor) {
            pollfd waits[2] = {{descriptor, POLLIN, 0}, {stopReader_.get(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            // A stop wins even when the device has data ready at the same time.
            if (waits[1].revents != 0) {
                return false;
            }
        }
        ssize_t n = Platform::Read(descriptor, bytes + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

void* M2InputQueue::TouchReceive(void* argument)
{
    M2InputQueue* queue = static_cast<M2InputQueue*>(argument);
    pthread_setschedprio(pthread_self(), 13);
    pthread_setname_np(pthread_self(), "TouchReceieve");
    InputEvent record;
    record.kind = InputEvent::kTouch;
    const DeviceHandle touch(Platform::Open(kTouchNode, O_RDWR));
    if (!touch) {
        std::cout << "Could not initialize touch driver" << std::flush;
        return nullptr;
    }
    // The 28-byte record is read as seven words: code, x, y, contact and three extra words.
    int32_t words[kTouchRecordSize / 4];
    while (queue->ReadRecord(touch.get(), words, sizeof words)) {
        record.touchEventCode = words[0];
        record.x = words[1];
        record.y = words[2];
        record.contact = words[3];
        std::memcpy(record.touchExtra, &words[4], sizeof record.touchExtra);
        queue->ProcessTouch(record);
        Platform::InputReaders::RecordProcessed(kTouchNode);
    }
    // Only a failed read is reported; a requested stop ends the loop without a message.
    if (!queue->stopping_) {
        std::cout << "Could not read touch driver" << std::flush;
    }
    return nullptr;
}

void* M2InputQueue::KeyReceive(void* argument)
{
    M2InputQueue* queue = static_cast<M2InputQueue*>(argument);
    pthread_setname_np(pthread_self(), "KeyReceive");
    InputEvent record;
    record.kind = InputEvent::kKey;
    const DeviceHandle keys(Platform::Open(kKeyNode, O_RDWR));
    if (!keys) {
        std::cout << "Could not initialize key driver" << std::flush;
        return nullptr;
    }
    uint16_t mask = 0;
    // Each record is the 16-bit mask of the keys held at that moment.
    while (queue->ReadRecord(keys.get(), &mask, sizeof mask)) {
        record.keyMask = mask;
        queue->ProcessKeys(record);
        Platform::InputReaders::RecordProcessed(kKeyNode);
    }
    return nullptr;
}

void M2InputQueue::Add(const InputEvent& record, bool atFront)
{
    pthread_mutex_lock(&mutex_);
    if (atFront) {
        queue_.push_front(record);
    } else {
        queue_.push_back(record);
    }
    // One post for each record added, so a waiter in Pop wakes once per record.
    if (post_) {
        sem_post(&semaphore_);
    }
    pthread_mutex_unlock(&mutex_);
}

void M2InputQueue::AddKeys(const InputEvent* records, size_t count)
{
    pthread_mutex_lock(&mutex_);
    // Key records are taken before touch records, and in the order the keys changed: the new
    // ones go right behind the last key record still pending.
    auto at = queue_.begin();
    // Finds the slot right after the last pending key record. With none, it stays at begin. For
    // example, the queue [touch, key, touch] gets the new records at index 2.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->kind == InputEvent::kKey) {
            at = it + 1;
        }
    }
    queue_.insert(at, records, records + count);
    if (post_) {
        for (size_t i = 0; i < count; ++i) {
            sem_post(&semaphore_);
        }
    }
    pthread_mutex_unlock(&mutex_);
}

void M2InputQueue::ProcessTouch(InputEvent record)
{
    record.timeStamp = Platform::Clock::MonotonicNow();
    bool contactDown =
        lastTouchEventCode_ == InputEvent::kTouchPress || lastTouchEventCode_ == InputEvent::kTouchMove;
    // For example, the last move had contact 0 and a new move has contact 1: a release for contact
    // 0 and a press are added at the front, and the move itself goes at the back.
    if (contactDown && record.contact != lastContact_) {
        if (record.touchEventCode == InputEvent::kTouchMove) {
            InputEvent release = record;
            release.touchEventCode = InputEvent::kTouchRelease;
            release.contact = lastContact_;
            Add(release, true);
            InputEvent press = record;
            press.touchEventCode = InputEvent::kTouchPress;
            Add(press, true);
        } else if (record.touchEventCode == InputEvent::kTouchPress) {
            InputEvent release = record;
            release.touchEventCode = InputEvent::kTouchRelease;
            release.contact = lastContact_;
            Add(release, true);
        }
    }
    pthread_mutex_lock(&mutex_);
    // A run of moves not yet taken collapses into the newest. Only a move gives way: the back
    // record may be a release or press just added for a change of contact.
    if (!queue_.empty() && lastTouchEventCode_ == InputEvent::kTouchMove &&
        record.touchEventCode == InputEvent::kTouchMove && queue_.back().kind == InputEvent::kTouch &&
        queue_.back().touchEventCode == InputEvent::kTouchMove) {
        queue_.pop_back();
    }
    queue_.push_back(record);
    if (post_) {
        sem_post(&semaphore_);
    }
    pthread_mutex_unlock(&mutex_);
    // Kept for the next record, to see whether the contact was down and whether it changed.
    lastContact_ = record.contact;
    lastTouchEventCode_ = record.touchEventCode;
}

void M2InputQueue::ProcessKeys(InputEvent record)
{
    record.timeStamp = Platform::Clock::MonotonicNow();
    uint16_t now = record.keyMask;
    uint16_t old = lastKeyMask_;
    // An unchanged mask adds nothing and leaves combination_ as it is.
    if (now == old) {
        return;
    }
    // The records of this change, in the order they are taken.
    InputEvent records[2];
    size_t count = 0;
    auto add = [&](int code, uint16_t mask) {
        InputEvent& copy = records[count++];
        copy = record;
        copy.keyEventCode = code;
        copy.keyMask = mask;
    };
    int oldKeys = KeyCount(old);
    int newKeys = KeyCount(now);
    // For example, old 0x0001 and now 0x0003 give a combination with 0x0003. If no combination was
    // running yet, a release with 0x0001 follows.
    if (oldKeys <= 1 && newKeys >= 2) {
        // The combination is taken first, then the single key that counts as released.
        add(InputEvent::kKeyCombination, now);
        if (!combination_) {
            combination_ = true;
            if (oldKeys == 1) {
                add(InputEvent::kKeyReleased, old);
            }
        }
    } else if (combination_) {
        if (newKeys > oldKeys) {
            add(InputEvent::kKeyCombination, now);
        } else if (old != 0 && now == 0) {
            combination_ = false;
        }
    } else if (old == 0) {
        add(InputEvent::kKeyPressed, now);
    } else if (now == 0) {
        add(InputEvent::kKeyReleased, old);
        combination_ = false;
    }
    if (count > 0) {
        AddKeys(records, count);
    }
    lastKeyMask_ = now;
}

// Injected records go through the same processing as driver records, so moves still collapse;
// contact stays 0.
void M2InputQueue::InjectTouch(int code, int x, int y)
{
    InputEvent record;
    record.kind = InputEvent::kTouch;
    record.touchEventCode = code;
    record.x = x;
    record.y = y;
    ProcessTouch(record);
}

void M2InputQueue::InjectKey(int keyEventCode, uint16_t mask)
{
    InputEvent record;
    record.kind = InputEvent::kKey;
    record.keyEventCode = keyEventCode;
    record.keyMask = mask;
    ProcessKeys(record);
}

InputEvent M2InputQueue::Pop(int seconds)
{
    InputEvent result;
    // The wait only happens when seconds is positive and post is set. After it ends, whether by a
    // post or a timeout, the queue is checked anyway.
    if (seconds > 0 && post_) {
        Platform::SemaphoreWaitFor(&semaphore_, std::chrono::seconds(seconds));
    }
    pthread_mutex_lock(&mutex_);
    if (!queue_.empty()) {
        result = queue_.front();
        queue_.pop_front();
    }
    pthread_mutex_unlock(&mutex_);
    // Reports an empty result only after a real wait.
    if (result.kind == InputEvent::kNone && seconds > 0 && post_) {
        Platform::InputReaders::WaitedInVain();
    }
    return result;
}

// The whole queue is exchanged under the lock. The semaphore count is left unchanged.
void M2InputQueue::SwapQueue(std::deque<InputEvent>& other)
{
    pthread_mutex_lock(&mutex_);
    queue_.swap(other);
    pthread_mutex_unlock(&mutex_);
}

void M2InputQueue::CopyQueue(std::deque<InputEvent>& other)
{
    pthread_mutex_lock(&mutex_);
    other = queue_;
    pthread_mutex_unlock(&mutex_);
}

}  // namespace CoreSystem
