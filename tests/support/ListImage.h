#pragma once
// The list manager's lists for its tests and seeds: a configuration image with list definitions
// (and the minimal string table the image client needs), and the owner's part on the lists.

#include "CoreSystem/SharedData/ListManager.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ListManagerTest {

struct Definition {
    Definition(uint32_t id, uint32_t rows, uint32_t width, bool keep = false, std::string defaults = "")
        : listId(id), maxRows(rows), rowSize(width), persistent(keep), defaultData(std::move(defaults))
    {
    }
    uint32_t listId;
    uint32_t maxRows;
    uint32_t rowSize;
    bool persistent;
    std::string defaultData;
};

constexpr const char* kVolatileFolder = "/tmp/lists/";
constexpr const char* kPersistentFolder = "/fs/etfs/nvdata/";

// Publishes an image holding these list definitions.
void Publish(const std::vector<Definition>& definitions);
// ListManager::Create with the two folders, the entries kept in the maps.
bool CreateLists(ListManager::EntryMap& volatileEntries, ListManager::EntryMap& persistentEntries);
// What another process does at its start: forgets this process's lists and opens them anew.
bool ReopenLists();
// Forgets this process's lists and removes the objects, as a restart of the device does.
void DropLists(const std::vector<Definition>& definitions);

// The owner's part: appends rows with these texts at byte 4 (under the list's lock).
void AddRows(uint32_t listId, const std::vector<std::string>& texts);
ListManager::ListHeader_t& Header(uint32_t listId);
std::vector<uint32_t> Offsets(uint32_t listId);
// The bytes of a list object as this process maps it.
std::vector<uint8_t> ObjectBytes(uint32_t listId);
// The backup file of a list, written with these bytes.
void WriteBackup(const std::string& folder, uint32_t listId, const std::vector<uint8_t>& bytes);
// Descriptors this process holds open.
int OpenDescriptors();

}  // namespace ListManagerTest
