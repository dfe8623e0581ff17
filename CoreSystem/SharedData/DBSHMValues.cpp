// Reading and writing the store's values under its mutex.
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DBSHMInternal.h"
#include "CoreSystem/SystemLogCode.h"

#include "platform/SystemLog.h"

#include <vector>

namespace DBSHM {

namespace Internal {

// Returns whether readers should be told. lastChange moves only when the value itself differs. For
// a record that can expire, every write restarts its time. For example, with timeoutMs 500, a
// write at 1000 sets expiry 1500. A write of the same value at 1600 finds 1500 < 1600 and still
// reports a change.
bool UpdateRecord(VariableRecord& record, double value, uint64_t now)
{
    bool changed = false;
    // The comparison takes the value before narrowing (a NaN differs from everything), so 3.7
    // written over a stored 3 counts as a change even though 3 is stored again.
    if (!(value == record.value)) {
        record.value = NarrowValue(record.typeCode, value);
        record.lastChange = now;
        changed = true;
    }
    // A record with noExpiry set keeps its expiry field untouched.
    if (record.noExpiry == 0) {
        if (record.expiry < now) {
            changed = true;  // a value that had run out is news again
        }
        record.expiry = now + record.timeoutMs;
    }
    return changed;
}

void StoreLock::LogTakeOver()
{
    Platform::Slogf(CoreSystem::kSystemLogCode, CoreSystem::kSystemLogSeverity,
                    "DBSHM: lock taken over from a process that died holding it; a write of several values it made "
                    "may be half applied");
}

// Callers hold the store lock, because a record found expired has its expiry zeroed here. The
// bound is inclusive: expiry 1500 is still valid at now 1500. Expiry 0 always reads as invalid
// unless noExpiry is set.
bool IsValidNow(VariableRecord& record, uint64_t now)
{
    if (record.noExpiry != 0) {
        return true;
    }
    if (record.expiry != 0 && now <= record.expiry) {
        return true;
    }
    record.expiry = 0;
    return false;
}

}  // namespace Internal

using Internal::StoreLock;
using Internal::ValidKey;

// The event goes out only after the lock is released, so sending a message never holds the store's
// mutex. An eventKey of 0 means nothing is sent.
void Set(uint32_t key, double value)
{
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr || !ValidKey(key)) {
        return;
    }
    uint32_t eventKey = 0;
    {
        StoreLock lock(*store);
        VariableRecord& record = store->records[key];
        if (Internal::UpdateRecord(record, value, NowMs())) {
            eventKey = record.eventKey;
        }
    }
    if (eventKey != 0) {
        Internal::SetSender().Send({eventKey});
    }
}

// All records get one timestamp. Invalid keys are skipped. For each changed record, values[i] is
// overwritten with the narrowed value that was stored. A repeated key is compared against the
// value its earlier occurrence stored. Events are sent after the lock, in key order, and a count
// of 0 sends nothing.
void SetMany(uint32_t count, const uint32_t* keys, double* values)
{
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr || keys == nullptr || values == nullptr) {
        return;
    }
    std::vector<uint32_t> eventKeys;
    eventKeys.reserve(count);
    {
        StoreLock lock(*store);
        uint64_t now = NowMs();
        for (uint32_t i = 0; i < count; ++i) {
            if (!ValidKey(keys[i])) {
                continue;
            }
            VariableRecord& record = store->records[keys[i]];
            if (Internal::UpdateRecord(record, values[i], now)) {
                values[i] = record.value;
                if (record.eventKey != 0) {
                    eventKeys.push_back(record.eventKey);
                }
            }
        }
    }
    Internal::SetManySender().Send(eventKeys);
}

// Both outputs are zeroed first. lastChange is reported even when the value has expired, while
// value stays 0 and the result is 0.
int Get(uint32_t key, double& value, uint64_t& lastChange)
{
    value = 0;
    lastChange = 0;
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr || !ValidKey(key)) {
        return 0;
    }
    StoreLock lock(*store);
    VariableRecord& record = store->records[key];
    lastChange = record.lastChange;
    if (!Internal::IsValidNow(record, NowMs())) {
        return 0;
    }
    value = record.value;
    return 1;
}

int GetValue(uint32_t key, double& value)
{
    uint64_t lastChange = 0;
    return Get(key, value, lastChange);
}

// Every output is zeroed before the store is checked. So a null store, an invalid key or an
// expired record each leave 0 in values and, when given, 0 in flags.
void GetManyWithValidity(uint32_t count, const uint32_t* keys, double* values, uint32_t* flags)
{
    if (keys == nullptr || values == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = 0;
        if (flags != nullptr) {
            flags[i] = 0;
        }
    }
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr) {
        return;
    }
    StoreLock lock(*store);
    uint64_t now = NowMs();
    for (uint32_t i = 0; i < count; ++i) {
        if (!ValidKey(keys[i])) {
            continue;
        }
        VariableRecord& record = store->records[keys[i]];
        if (Internal::IsValidNow(record, now)) {
            values[i] = record.value;
            if (flags != nullptr) {
                flags[i] = 1;
            }
        }
    }
}

void GetMany(uint32_t count, const uint32_t* keys, double* values)
{
    GetManyWithValidity(count, keys, values, nullptr);
}

// 1 when the record can expire (noExpiry is 0); 0 for an invalid key or no store.
int HasExpiry(uint32_t key)
{
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr || !ValidKey(key)) {
        return 0;
    }
    StoreLock lock(*store);
    return store->records[key].noExpiry == 0 ? 1 : 0;
}

// Setting expiry to 0 makes IsValidNow fail until the next write. Records with noExpiry set stay
// valid, because IsValidNow tests noExpiry first.
void InvalidateMany(uint32_t count, const uint32_t* keys)
{
    SharedStore* store = dbshmSharedMemory;
    if (store == nullptr || keys == nullptr) {
        return;
    }
    StoreLock lock(*store);
    for (uint32_t i = 0; i < count; ++i) {
        if (ValidKey(keys[i])) {
            store->records[keys[i]].expiry = 0;
        }
    }
}

void Invalidate(uint32_t key) { InvalidateMany(1, &key); }

}  // namespace DBSHM
