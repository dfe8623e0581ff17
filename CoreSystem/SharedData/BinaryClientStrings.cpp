// Reading and writing the localised texts: every operation holds the string mutex for its whole
// loop over cultures.

#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/BinaryClientParts.h"

#include <cstring>
#include <string>

namespace BINARY {

namespace {

// Key 0 is reserved: no operation stores into it.
constexpr uint32_t kReservedKey = 0;

// The text as far as a C string reaches.
std::string CText(const std::string& text) { return text.substr(0, std::strlen(text.c_str())); }

// How many bytes of the text fit into limit bytes without splitting a UTF-8 sequence: a cut that
// falls inside a sequence (on one of the up to three continuation bytes after its lead byte)
// moves back to the sequence's start. Bytes that are no UTF-8 are cut where the limit falls.
size_t FittingLength(const std::string& text, size_t limit)
{
    if (text.size() <= limit) {
        return text.size();
    }
    auto continuation = [&text](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t start = limit;
    while (start > 0 && limit - start < 3 && continuation(start)) {
        --start;
    }
    bool leadByte = static_cast<unsigned char>(text[start]) >= 0xC0;
    return start < limit && leadByte ? start : limit;
}

// The text of the key in the culture, when the table has it.
bool ReadText(uint32_t key, uint32_t culture, std::string& text)
{
    const conf::ConfList* record = parts::StringRecord(key, culture);
    if (record == nullptr) {
        return false;
    }
    text = parts::RecordText(*record);
    return true;
}

// Stores into the key's record of the culture, when the table has it.
void StoreInto(uint32_t key, uint32_t culture, const std::string& text)
{
    if (key == kReservedKey) {
        return;
    }
    conf::ConfList* record = parts::StringRecord(key, culture);
    if (record != nullptr) {
        storeString(text, *record, key);
    }
}

uint32_t ReadVersioned(uint32_t key, uint32_t culture, std::string& text, uint32_t knownVersion)
{
    const conf::ConfList* record = parts::StringRecord(key, culture);
    if (record == nullptr) {
        return 0;
    }
    // A counter nobody has moved yet (a fresh image) is taken as version 1, so that a reader
    // asking with 0 (no version seen) gets the text and a version it can ask with next time.
    if (stringVersion[key] == 0) {
        stringVersion[key] = 1;
    }
    uint32_t version = stringVersion[key];
    if (version == knownVersion) {
        return 0;
    }
    text = parts::RecordText(*record);
    return version;
}

}  // namespace

namespace parts {

uint32_t CulturesInTable()
{
    uint32_t cultures = cultureClass.cultureCount();
    uint32_t elements = listClass.listCount(cultureClass.strings());
    return cultures < elements ? cultures : elements;
}

conf::ConfList* StringRecord(uint32_t key, uint32_t culture)
{
    uint32_t cultures = cultureClass.cultureCount();
    if (culture >= cultures || key >= stringVersionDataObjCount) {
        return nullptr;
    }
    uint32_t table = cultureClass.strings();
    uint64_t element = static_cast<uint64_t>(key) * cultures + culture;
    if (element >= listClass.listCount(table)) {
        return nullptr;
    }
    listClass.setRecord(listClass.listMember(table, static_cast<uint32_t>(element)));
    if (!listClass.isBound() || OnStringLock(listClass.data(), listClass.length()) ||
        OnTableShape(listClass.data(), listClass.length())) {
        return nullptr;
    }
    return &listClass;
}

std::string RecordText(const conf::ConfList& record)
{
    const char* data = static_cast<const char*>(record.data());
    uint32_t capacity = record.length();
    if (data == nullptr || capacity == 0) {
        return std::string();
    }
    return std::string(data, strnlen(data, capacity));
}

}  // namespace parts

void storeString(const std::string& text, conf::ConfList& record, uint32_t key)
{
    char* data = static_cast<char*>(record.data());
    uint32_t capacity = record.length();
    if (data == nullptr || capacity == 0) {
        return;  // no room even for the terminator
    }
    std::string given = CText(text);
    size_t length = FittingLength(given, capacity - 1);
    // What the record would hold afterwards is compared, so storing a text again that had to be
    // cut is no change either.
    size_t held = strnlen(data, capacity);
    if (held == length && std::memcmp(data, given.data(), length) == 0) {
        return;
    }
    std::memcpy(data, given.data(), length);
    std::memset(data + length, 0, capacity - length);

    parts::AdvanceVersion(key);
    auto watched = fireOnChangeMap.find(static_cast<int32_t>(key));
    if (watched != fireOnChangeMap.end()) {
        int32_t eventKey = watched->second;
        nmClient().sendMsg(sendEventChannelId, &eventKey, sizeof eventKey);
    }
}

uint32_t getStringLength(uint32_t key)
{
    if (!opened) {
        return 0;
    }
    parts::StringLock lock;
    const conf::ConfList* record = parts::StringRecord(key, parts::CurrentCulture());
    uint32_t capacity = record != nullptr && record->data() != nullptr ? record->length() : 0;
    return capacity > 0 ? capacity - 1 : 0;
}

uint32_t getString(uint32_t key, std::string& text, uint32_t knownVersion)
{
    if (!opened) {
        return 0;
    }
    parts::StringLock lock;
    return ReadVersioned(key, parts::CurrentCulture(), text, knownVersion);
}

uint32_t getStringInCulture(uint32_t key, uint32_t culture, std::string& text, uint32_t knownVersion)
{
    if (!opened) {
        return 0;
    }
    parts::StringLock lock;
    return ReadVersioned(key, culture, text, knownVersion);
}

int setString(uint32_t key, const std::string& text, bool allCultures)
{
    if (!opened || key == kReservedKey) {
        return 0;
    }
    parts::StringLock lock;
    if (allCultures) {
        uint32_t cultures = parts::CulturesInTable();
        for (uint32_t culture = 0; culture < cultures; ++culture) {
            StoreInto(key, culture, text);
        }
    } else {
        StoreInto(key, parts::CurrentCulture(), text);
    }
    return 0;
}

void setStringInCulture(uint32_t key, uint32_t culture, const std::string& text)
{
    if (!opened) {
        return;
    }
    parts::StringLock lock;
    StoreInto(key, culture, text);
}

void copyString(uint32_t fromKey, uint32_t toKey)
{
    if (!opened) {
        return;
    }
    parts::StringLock lock;
    uint32_t cultures = parts::CulturesInTable();
    for (uint32_t culture = 0; culture < cultures; ++culture) {
        std::string text;
        if (ReadText(fromKey, culture, text)) {
            StoreInto(toKey, culture, text);
        }
    }
}

void concatStrings(uint32_t firstKey, const std::string& middle, uint32_t lastKey, uint32_t targetKey)
{
    if (!opened) {
        return;
    }
    parts::StringLock lock;
    std::string between = CText(middle);
    uint32_t cultures = parts::CulturesInTable();
    for (uint32_t culture = 0; culture < cultures; ++culture) {
        // Both parts are read out before the target is written: the target may be one of them.
        std::string first;
        std::string last;
        if (ReadText(firstKey, culture, first) && ReadText(lastKey, culture, last)) {
            StoreInto(targetKey, culture, first + between + last);
        }
    }
}

}  // namespace BINARY
