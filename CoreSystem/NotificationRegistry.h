#pragma once
// The layout of the connection registry "/Notification", shared by every process of the device:
// a header, then a table of channel slots. A slot's index is the channel id of its name; its
// receiver is the process and channel that take the messages sent to it.

#include "platform/SharedLock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NM {

constexpr const char* kNotificationName = "/Notification";
// Longest channel name: the slot keeps it NUL-terminated in 32 bytes.
constexpr int kChannelNameMax = 31;
// The first name byte of a slot nobody has claimed.
constexpr unsigned char kFreeSlotMark = 0xFF;

struct NotificationHeader {
    // Guards slot claiming and reading the slot count.
    Platform::SharedMutex mutex;
    // Broadcast after every publish, so that queued senders look again.
    Platform::SharedCondition condition;
    int32_t slotCount;
    int32_t reserved;
};
static_assert(sizeof(NotificationHeader) == 24, "the registry header takes 24 bytes");

// Where a channel's messages go: the receiving process and its channel, -1 and -1 for none.
struct ReceiverAddress {
    int32_t pid;
    int32_t chid;
    bool operator==(const ReceiverAddress& other) const { return pid == other.pid && chid == other.chid; }
    bool operator!=(const ReceiverAddress& other) const { return !(*this == other); }
};
constexpr ReceiverAddress kNoReceiver{-1, -1};

struct NotificationSlot {
    // Held by a sender for one send to this channel, and by the receiver while it publishes.
    Platform::SharedMutex mutex;
    // The receiver's pid (offset 8) and chid (offset 12), one 8-aligned 64-bit word so that a
    // reader never sees the pid of one receiver with the chid of another.
    uint64_t receiver;
    // NUL-terminated; a first byte of kFreeSlotMark marks a free slot.
    char name[32];
};
static_assert(sizeof(NotificationSlot) == 48, "a registry slot takes 48 bytes");
static_assert(offsetof(NotificationSlot, receiver) == 8, "the receiver pair starts at byte 8 of a slot");
static_assert(offsetof(NotificationSlot, name) == 16, "the name starts at byte 16 of a slot");

// The object's size for a slot count.
constexpr long long RegistryBytes(long long slotCount)
{
    return static_cast<long long>(sizeof(NotificationHeader)) +
           static_cast<long long>(sizeof(NotificationSlot)) * slotCount;
}

inline ReceiverAddress LoadReceiver(const NotificationSlot& slot)
{
    uint64_t word = __atomic_load_n(&slot.receiver, __ATOMIC_ACQUIRE);
    ReceiverAddress address;
    std::memcpy(&address, &word, sizeof address);
    return address;
}

inline void StoreReceiver(NotificationSlot& slot, ReceiverAddress address)
{
    uint64_t word;
    std::memcpy(&word, &address, sizeof word);
    __atomic_store_n(&slot.receiver, word, __ATOMIC_RELEASE);
}

// Replaces the receiver only when the slot still holds the expected one; whether it did.
inline bool ReplaceReceiver(NotificationSlot& slot, ReceiverAddress expected, ReceiverAddress replacement)
{
    uint64_t expectedWord;
    uint64_t replacementWord;
    std::memcpy(&expectedWord, &expected, sizeof expectedWord);
    std::memcpy(&replacementWord, &replacement, sizeof replacementWord);
    return __atomic_compare_exchange_n(&slot.receiver, &expectedWord, replacementWord, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

// Takes a registry or slot mutex. A process that died holding it leaves what it guarded as it
// was, which is still usable here (a slot name being claimed is at worst cut short), so the
// take-over counts as locked.
inline void LockRegistryMutex(Platform::SharedMutex& mutex) { Platform::SharedMutexLock(mutex); }

}  // namespace NM
