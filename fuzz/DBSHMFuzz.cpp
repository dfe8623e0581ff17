// The variable store as another process opens it: "/DBSHM", made by its owner, holds the header,
// the variable records and the name table from the input (its lock free: a lock another process
// holds is not this reader's to judge); the configuration image behind the enumeration helpers is
// published from the input as well. DBSHM::Open maps both, a script of operations runs, and
// DBSHM::Release() ends each input. The object always has the store's size, so Open never ends
// the process.
//
// Input: three parts (SharedDataInput.h): the store, the script and the image. The store part is
// a sequence of entries: a kind byte (0 the header words from 8 on, 1 a record, 2 a name entry), a
// 2-byte index and the entry's bytes. Each step of the script is an operation byte and its
// operands (keys 2 bytes, values a choice byte and a double or a 2-byte whole number, names a
// text or the name of an entry, times 2 bytes of milliseconds).
//
// Checked: reads of keys out of range give 0 and invalid; a value written reads back as the
// variable's type narrows it; flags are 0 or 1; a name of the table looks up the key of its first
// entry; the lock is free after every operation; and at the end only the value, expiry and last
// change words of the records have changed.

#include "fuzz/SharedDataInput.h"
#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/PublishedImage.h"

#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DBSHMKeyList.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxSteps = 256;
constexpr uint32_t kMaxKeysAtOnce = 16;
constexpr size_t kHeaderWordsFrom = offsetof(DBSHM::SharedStore, creatorChannel);
constexpr size_t kRecordsAt = offsetof(DBSHM::SharedStore, records);

// The object as the owner left it, mapped by this target; the same bytes kept apart to compare.
uint8_t* object = nullptr;
std::vector<uint8_t> written;

DBSHM::SharedStore& Store() { return *reinterpret_cast<DBSHM::SharedStore*>(object); }

void FillStore(const std::string& part)
{
    std::memset(written.data(), 0, written.size());
    Fuzz::ByteReader entries(part);
    while (!entries.Empty()) {
        const uint8_t kind = entries.U8() % 3;
        const uint32_t index = entries.U16() % DBSHM::kTableSize;
        size_t at = kHeaderWordsFrom;
        size_t length = kRecordsAt - kHeaderWordsFrom;
        if (kind == 1) {
            at = kRecordsAt + index * sizeof(DBSHM::VariableRecord);
            length = sizeof(DBSHM::VariableRecord);
        } else if (kind == 2) {
            at = offsetof(DBSHM::SharedStore, names) + index * sizeof(DBSHM::VariableNameEntry);
            length = sizeof(DBSHM::VariableNameEntry);
        }
        for (size_t i = 0; i < length; ++i) {
            written[at + i] = entries.U8();
        }
    }
    std::memcpy(object, written.data(), written.size());
}

bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0 || a == b;
}

double Value(Fuzz::ByteReader& script) { return script.U8() & 1 ? script.Double() : static_cast<double>(script.U16()); }

// The key the store's lookup must find for a name: that of the first entry, from 0 to the last
// name index (at most 9999), with the same name cut at 128 bytes.
bool FirstKeyOf(const std::string& name, uint32_t& key)
{
    const uint32_t last = std::min(Store().lastNameIndex, DBSHM::kMaxKey);
    for (uint32_t i = 0; i <= last; ++i) {
        const DBSHM::VariableNameEntry& entry = Store().names[i];
        if (name.size() == strnlen(entry.name, DBSHM::kNameBytes) &&
            std::memcmp(name.data(), entry.name, name.size()) == 0) {
            key = entry.key;
            return true;
        }
    }
    return false;
}

void CheckLookup(const std::string& name)
{
    uint32_t expected = 0;
    const bool known = FirstKeyOf(name, expected);
    uint32_t key = 1;
    int32_t signedKey = 1;
    // The C-string form sees the name only up to a NUL inside it.
    const bool plain = name.find('\0') == std::string::npos;
    if (DBSHM::LookupKey(name, key) != known || key != (known ? expected : 0) || DBSHM::LookupKey(name) != key ||
        (plain && DBSHM::LookupKey(name.c_str(), key) != known) || DBSHM::LookupKey(name, signedKey) != known ||
        static_cast<uint32_t>(signedKey) != (known ? expected : 0)) {
        Fuzz::Finding("the name \"" + name + "\" looks up otherwise than its first entry");
    }
}

void CheckRead(uint32_t key, int valid, double value, uint64_t lastChange)
{
    const bool inRange = key >= 1 && key <= DBSHM::kMaxKey;
    if (valid != 0 && valid != 1) {
        Fuzz::Finding("a read gave validity " + std::to_string(valid));
    }
    if ((!inRange && (valid != 0 || value != 0 || lastChange != 0)) || (valid == 0 && value != 0)) {
        Fuzz::Finding("key " + std::to_string(key) + " read as a value while invalid or out of range");
    }
}

void Set(uint32_t key, double value)
{
    const bool inRange = key >= 1 && key <= DBSHM::kMaxKey;
    const DBSHM::VariableRecord before = inRange ? Store().records[key] : DBSHM::VariableRecord{};
    DBSHM::Set(key, value);
    if (!inRange) {
        return;
    }
    double read = 0;
    uint64_t lastChange = 0;
    const int valid = DBSHM::Get(key, read, lastChange);
    // The comparison is made before narrowing: a value equal to the stored one leaves it.
    const double expected = value == before.value ? before.value : DBSHM::NarrowValue(before.typeCode, value);
    if (valid != 1 || !SameValue(read, expected)) {
        Fuzz::Finding("key " + std::to_string(key) + " of type " + std::to_string(before.typeCode) + " written with " +
                      std::to_string(value) + " reads " + std::to_string(read) + ", validity " + std::to_string(valid));
    }
}

std::vector<uint32_t> Keys(Fuzz::ByteReader& script)
{
    std::vector<uint32_t> keys(script.U8() % (kMaxKeysAtOnce + 1));
    for (uint32_t& key : keys) {
        key = script.U16();
    }
    return keys;
}

void Step(Fuzz::ByteReader& script)
{
    const uint8_t operation = script.U8() % 13;
    const uint32_t key = script.U16();
    uint32_t textKey = 0xA5A5A5A5u;
    switch (operation) {
    case 0: {
        double value = 1;
        uint64_t lastChange = 1;
        CheckRead(key, DBSHM::Get(key, value, lastChange), value, lastChange);
        CheckRead(key, DBSHM::GetValue(key, value), value, 0);
        break;
    }
    case 1:
        Set(key, Value(script));
        break;
    case 2: {
        std::vector<uint32_t> keys = Keys(script);
        std::vector<double> values(keys.size());
        for (double& value : values) {
            value = Value(script);
        }
        DBSHM::KeyList(keys).SetMany(values.data());
        break;
    }
    case 3: {
        const DBSHM::KeyList keys(Keys(script));
        std::vector<double> values(keys.size(), 1.0);
        std::vector<uint32_t> flags(keys.size(), 7);
        keys.GetManyWithValidity(values.data(), flags.data());
        for (size_t i = 0; i < keys.size(); ++i) {
            CheckRead(keys.keys()[i], static_cast<int>(flags[i]), values[i], 0);
        }
        keys.GetMany(values.data());
        break;
    }
    case 4: {
        const int expiry = DBSHM::HasExpiry(key);
        if (expiry != 0 && expiry != 1) {
            Fuzz::Finding("HasExpiry gave " + std::to_string(expiry));
        }
        break;
    }
    case 5:
        DBSHM::Invalidate(key);
        break;
    case 6:
        DBSHM::KeyList(Keys(script)).InvalidateMany();
        break;
    case 7: {
        const DBSHM::VariableNameEntry& entry = Store().names[key % DBSHM::kTableSize];
        CheckLookup(script.U8() & 1 ? script.Text() : std::string(entry.name, strnlen(entry.name, DBSHM::kNameBytes)));
        break;
    }
    case 8:
        if (DBSHM::GetEnumText(key, textKey) && textKey == 0xFFFFFFFFu) {
            Fuzz::Finding("an enumeration text key of -1 was given out");
        }
        break;
    case 9: {
        const double value = Value(script);
        if (DBSHM::GetEnumTextOf(key, value, textKey) && textKey == 0xFFFFFFFFu) {
            Fuzz::Finding("an enumeration text key of -1 was given out");
        }
        if (DBSHM::GetEnumTextAt(key, value, textKey) && textKey == 0xFFFFFFFFu) {
            Fuzz::Finding("an enumeration text key of -1 was given out");
        }
        DBSHM::GetEnumIndex(key, value);
        break;
    }
    case 10:
        DBSHM::NextEnumValue(key);
        break;
    case 11:
        DBSHM::PreviousEnumValue(key);
        break;
    default:
        Platform::Clock::Advance(std::chrono::milliseconds(key));
        break;
    }
    if (Platform::SharedMutexHolder(Store().mutex) != 0) {
        Fuzz::Finding("operation " + std::to_string(operation) + " left the store's lock held");
    }
}

// Only the value, expiry and last change words of the records are the store's to write.
void CheckUntouched()
{
    if (std::memcmp(object + kHeaderWordsFrom, written.data() + kHeaderWordsFrom, kRecordsAt - kHeaderWordsFrom) != 0) {
        Fuzz::Finding("the store's header changed");
    }
    for (uint32_t key = 0; key < DBSHM::kTableSize; ++key) {
        const size_t at = kRecordsAt + key * sizeof(DBSHM::VariableRecord);
        const size_t value = offsetof(DBSHM::VariableRecord, value);
        const size_t eventKey = offsetof(DBSHM::VariableRecord, eventKey);
        if (std::memcmp(object + at, written.data() + at, value) != 0 ||
            std::memcmp(object + at + eventKey, written.data() + at + eventKey,
                        sizeof(DBSHM::VariableRecord) - eventKey) != 0 ||
            (key == 0 && std::memcmp(object + at, written.data() + at, sizeof(DBSHM::VariableRecord)) != 0)) {
            Fuzz::Finding("the owner's fields of record " + std::to_string(key) + " changed");
        }
    }
    const size_t names = offsetof(DBSHM::SharedStore, names);
    if (std::memcmp(object + names, written.data() + names, DBSHM::kStoreSize - names) != 0) {
        Fuzz::Finding("the name table changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("dbshm");
    // The owner's part: an object of the store's size, which this target fills for every input.
    const int descriptor = Platform::ShmOpen("/DBSHM", O_RDWR | O_CREAT, 0666);
    if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(DBSHM::kStoreSize)) != 0) {
        Fuzz::Finding("cannot make /DBSHM");
    }
    void* mapping = ::mmap(nullptr, DBSHM::kStoreSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    ::close(descriptor);
    if (mapping == MAP_FAILED) {
        Fuzz::Finding("cannot map /DBSHM");
    }
    object = static_cast<uint8_t*>(mapping);
    written.resize(DBSHM::kStoreSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Fuzz::SplitParts(data, size, 3);
    DBSHM::Release();
    BINARY::release();
    FillStore(parts[0]);
    std::vector<uint8_t> image(parts[2].begin(), parts[2].end());
    Fuzz::FreeStringLock(image);
    TestSupport::PublishConfigurationImage(image);

    const int variables = DBSHM::Open();
    if (variables < 0 || DBSHM::GetSharedMemory() == nullptr || DBSHM::GetCreatorChannel() != Store().creatorChannel ||
        DBSHM::GetCreatorPid() != Store().creatorPid) {
        Fuzz::Finding("Open gave " + std::to_string(variables) + " variables and another store");
    }
    Fuzz::FreeMappedStringLock();
    Fuzz::ByteReader script(parts[1]);
    for (size_t step = 0; step < kMaxSteps && !script.Empty(); ++step) {
        Step(script);
    }
    CheckUntouched();
    DBSHM::Release();
    BINARY::release();
    return 0;
}
