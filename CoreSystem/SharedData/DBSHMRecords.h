#pragma once
// The layout of the variable store "/DBSHM": a 32-byte header, one 48-byte record per variable key
// (0 to 9999, record 0 unused) and a table of 10000 names. Every process maps the same bytes, so
// these structs fix every offset; all words are little-endian, as on the device and the host.

#include "platform/SharedLock.h"

#include <cstddef>
#include <cstdint>

namespace DBSHM {

// Keys run from 1 to kMaxKey; the tables have kTableSize entries (record 0 and name 0 included).
constexpr uint32_t kMaxKey = 9999;
constexpr uint32_t kTableSize = 10000;
constexpr uint32_t kNameBytes = 128;

// Type codes of a record; any other code keeps the value as a double.
constexpr uint32_t kTypeFloat = 8;
constexpr uint32_t kTypeInt32 = 12;
constexpr uint32_t kTypeInt16 = 16;
constexpr uint32_t kTypeInt8 = 20;

struct VariableRecord {
    uint32_t typeCode;
    uint32_t unused4;
    double value;
    uint64_t expiry;      // store clock (ms); 0: invalid
    uint64_t lastChange;  // store clock (ms) of the last value change
    uint32_t eventKey;    // sent on "HubEvent" when the value changes; 0: none
    uint32_t unused36;
    uint32_t noExpiry;  // nonzero: the value never expires
    uint32_t timeoutMs;
};
static_assert(sizeof(VariableRecord) == 48, "a variable record takes 48 bytes");
static_assert(offsetof(VariableRecord, value) == 8 && offsetof(VariableRecord, expiry) == 16 &&
                  offsetof(VariableRecord, lastChange) == 24 && offsetof(VariableRecord, eventKey) == 32 &&
                  offsetof(VariableRecord, noExpiry) == 40 && offsetof(VariableRecord, timeoutMs) == 44,
              "variable record fields at their shared offsets");

struct VariableNameEntry {
    uint32_t key;
    char name[kNameBytes];  // NUL-terminated within the 128 bytes (when the owner wrote it right)
};
static_assert(sizeof(VariableNameEntry) == 132, "a name entry takes 132 bytes");

// The whole object. Only the owner process fills type codes, event keys, time-outs, no-expiry
// flags and names; the store's operations write value, expiry and last change time.
struct SharedStore {
    Platform::SharedMutex mutex;  // guards everything below
    uint32_t creatorChannel;
    uint32_t creatorPid;
    uint32_t unused16;
    uint32_t unused20;
    uint32_t unused24;
    uint32_t lastNameIndex;  // index of the last valid name entry
    VariableRecord records[kTableSize];
    VariableNameEntry names[kTableSize];
};
static_assert(offsetof(SharedStore, creatorChannel) == 8 && offsetof(SharedStore, creatorPid) == 12 &&
                  offsetof(SharedStore, lastNameIndex) == 28,
              "store header words at their shared offsets");
static_assert(offsetof(SharedStore, records) == 32, "records start at 32");
static_assert(offsetof(SharedStore, names) == 480032, "names start at 480,032");
static_assert(sizeof(SharedStore) == 1800032, "the store takes 1,800,032 bytes");

constexpr size_t kStoreSize = sizeof(SharedStore);

}  // namespace DBSHM
