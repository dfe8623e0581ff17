// The application manager's access to the shared data: variables, reserved strings, the
// application's own configuration record and lists, translated or passed through.

#include "CoreSystem/SharedData/ApplicationEntry.h"
#include "CoreSystem/SharedData/ApplicationManager.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ReservedString.h"

#include <mutex>

namespace CoreSystem {

void ApplicationManager::SetVariable(int32_t localVariable, double value, int32_t application)
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr) {
        return;
    }
    const auto variable = entry->variables.find(localVariable);
    if (variable != entry->variables.end()) {
        // Keys are stored signed and passed on unsigned; an unknown local number writes nothing.
        DBSHM::Set(static_cast<uint32_t>(variable->second), value);
    }
}

void ApplicationManager::SetVariables(uint32_t count, uint32_t* numbers, double* values, int32_t application)
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr || numbers == nullptr || values == nullptr) {
        return;
    }
    // Compaction in place: since known never exceeds i, each write lands on an entry already read.
    // E.g. numbers {5, 9, 7} with only 5 and 7 known become {key5, key7, 7}, with known 2.
    uint32_t known = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto variable = entry->variables.find(static_cast<int32_t>(numbers[i]));
        if (variable != entry->variables.end()) {
            numbers[known] = static_cast<uint32_t>(variable->second);
            values[known] = values[i];
            ++known;
        }
    }
    // When no number is known, no write is made; the caller's arrays past known keep their old
    // contents.
    if (known > 0) {
        DBSHM::SetMany(known, numbers, values);
    }
}

int32_t ApplicationManager::GetReservedStringKey(int32_t localString, int32_t application) const
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr) {
        return -1;
    }
    const auto string = entry->reservedStrings.find(localString);
    return string != entry->reservedStrings.end() ? string->second : -1;
}

int ApplicationManager::SetReservedString(int32_t localString, const std::string& text, bool allCultures,
                                          int32_t application)
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr) {
        return -1;
    }
    const auto string = entry->reservedStrings.find(localString);
    if (string == entry->reservedStrings.end()) {
        return -1;
    }
    // Goes through SetStringText, so a key of 0 or below is returned without anything being
    // written.
    return SetStringText(string->second, text, allCultures);
}

std::string ApplicationManager::GetReservedString(int32_t localString, uint32_t knownVersion, int32_t application) const
{
    const int32_t key = GetReservedStringKey(localString, application);
    // Key 0 still reaches GetStringText; only negative keys give an empty text directly.
    return key >= 0 ? GetStringText(static_cast<uint32_t>(key), knownVersion) : std::string();
}

int ApplicationManager::GetApplicationRecord(conf::Conf& view, int32_t application) const
{
    const ApplicationEntry* entry = FindEntry(application);
    if (entry == nullptr || entry->configurationRecord == nullptr) {
        return 0;
    }
    // The base comes before the record, so the record is bound against this image's bounds.
    view.setBase(imageBase_, imageSize_);
    view.setRecord(entry->configurationRecord);
    // A record too small for the view's class leaves it unbound.
    return view.isBound() ? 1 : 0;
}

void ApplicationManager::SetVariableValue(uint32_t variableKey, double value) { DBSHM::Set(variableKey, value); }

std::string ApplicationManager::GetStringText(uint32_t stringKey, uint32_t knownVersion) const
{
    std::string text;
    // getString's result is not checked; when it fills nothing, the text stays empty.
    BINARY::getString(stringKey, text, knownVersion);
    return text;
}

int ApplicationManager::SetStringText(int32_t stringKey, const std::string& text, bool allCultures)
{
    // Keys of 0 and below are returned as they are, without calling the string client.
    if (stringKey <= 0) {
        return stringKey;
    }
    return BINARY::setString(static_cast<uint32_t>(stringKey), text, allCultures);
}

void* ApplicationManager::GetListRow(uint32_t listId, int mode, int32_t index, int32_t pageSize)
{
    return ListManager::GetRowAddress(listId, mode, index, pageSize);
}

double ApplicationManager::GetListCell(const void* row, int type, uint32_t offset)
{
    return ListManager::GetCellValue(row, type, offset);
}

const std::map<int32_t, int32_t>& ApplicationManager::ReservedStringKeys() const
{
    // One map for the process; the first caller that finds it empty fills it, under the lock,
    // so that two threads never build it at once. Once filled it is only read.
    static std::mutex keysMutex;
    // Static, so it is shared by every manager in the process, even one bound to another image;
    // the first caller to fill it decides its content.
    static std::map<int32_t, int32_t> keys;
    std::lock_guard<std::mutex> lock(keysMutex);
    // An image with no bound ReservedString records leaves the map empty, so each call walks the
    // list again.
    if (keys.empty()) {
        conf::ReservedString string;
        string.setBase(imageBase_, imageSize_);
        const uint32_t list = programmingConfiguration_.reservedStrings();
        const uint32_t count = string.listCount(list);
        for (uint32_t i = 0; i < count; ++i) {
            string.setRecord(string.listMember(list, i));
            if (string.isBound()) {
                // A reserved-string id listed twice keeps its first key.
                keys.emplace(static_cast<int32_t>(string.reservedStringId()), static_cast<int32_t>(string.stringKey()));
            }
        }
    }
    return keys;
}

}  // namespace CoreSystem
