#pragma once
// What the store's sources share between them: the lock of the store, key checks and the two
// lazily made message clients that announce changes on "HubEvent".

#include "CoreSystem/NMClient.h"
#include "CoreSystem/SharedData/DBSHMRecords.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DBSHM {
namespace Internal {

// The channel this process made as the store's creator (-1: none), destroyed by Release.
extern int createdChannel;

inline bool ValidKey(uint32_t key) { return key >= 1 && key <= kMaxKey; }

// Holds the store's mutex for one operation. A mutex taken over from a process that died holding
// it is held all the same: the records are plain numbers, each of them whole or not yet written.
// But a write of several values the dead holder made may be half applied: the take-over goes to
// the system log.
class StoreLock {
public:
    explicit StoreLock(SharedStore& store) : store_(store)
    {
        if (Platform::SharedMutexLock(store_.mutex) == EOWNERDEAD) {
            LogTakeOver();
        }
    }
    ~StoreLock() { Platform::SharedMutexUnlock(store_.mutex); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    static void LogTakeOver();
    SharedStore& store_;
};

// The write steps of one record (the caller holds the lock): narrows and stores a different value,
// renews the expiry; true when the value changed or had expired.
bool UpdateRecord(VariableRecord& record, double value, uint64_t now);
// The read test (the caller holds the lock): valid without expiry or while now <= expiry; an
// expired record gets expiry 0.
bool IsValidNow(VariableRecord& record, uint64_t now);

// A message client made on first use, with the channel id of "HubEvent" looked up then. Safe to
// use from several threads: the first use is made under the mutex.
class EventSender {
public:
    void Send(const std::vector<uint32_t>& eventKeys);
    // Destroys the client (tests only).
    void Reset();

private:
    std::mutex mutex_;
    std::unique_ptr<NM::NMClient> client_;
    int channelId_ = -1;
};

// The clients of Set and of SetMany.
EventSender& SetSender();
EventSender& SetManySender();

}  // namespace Internal
}  // namespace DBSHM
