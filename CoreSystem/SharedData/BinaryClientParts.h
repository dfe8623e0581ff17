#pragma once
// Pieces the string client's sources share (BinaryClient.cpp: mapping and cultures;
// BinaryClientStrings.cpp: reading and writing texts). Not for other modules.

#include "CoreSystem/SharedData/ConfList.h"

#include <cstdint>
#include <string>

namespace BINARY {
namespace parts {

// Holds the string mutex for its life; takes nothing while the client is closed.
class StringLock {
public:
    StringLock();
    ~StringLock();
    StringLock(const StringLock&) = delete;
    StringLock& operator=(const StringLock&) = delete;

private:
    bool held_;
};

// The current culture from the runtime record; a value the table has no culture for (another
// process's fault, or a fresh image) reads as culture 0. With the lock held.
uint32_t CurrentCulture();

// How many cultures the loops over cultures visit: cultureCount, but never more than the string
// table has elements (an image with a huge count would otherwise keep them going for hours).
uint32_t CulturesInTable();

// Points listClass at the string record of the key in the culture and returns it; null when the
// culture is not below cultureCount, the key has no version counter, or the element
// key * cultureCount + culture is not in the string table, does not resolve, or has its text on
// the string lock or on the table's shape (OnTableShape). With the lock held.
conf::ConfList* StringRecord(uint32_t key, uint32_t culture);

// The record's text: the bytes up to its terminator, never more than its capacity.
std::string RecordText(const conf::ConfList& record);

// Moves the key's counter on by one, skipping 0. With the lock held; key < stringVersionDataObjCount.
void AdvanceVersion(uint32_t key);

// Whether length bytes at data share a byte with the string lock. Everything the client writes
// under the lock (texts, counters) must lie off its words: a write onto them would change the
// lock under its holder, who then could not release it, and the next locker would wait for ever.
bool OnStringLock(const void* data, uint64_t length);

// Whether length bytes at data share a byte with the words the string table's shape is read
// from (the root record, the culture root, the runtime record's tag, id and counter reference,
// the counter list's header, the string list). Nothing the client writes may lie on them: a
// store there would move the records every process finds the table through. Set up by open().
bool OnTableShape(const void* data, uint64_t length);

}  // namespace parts
}  // namespace BINARY
