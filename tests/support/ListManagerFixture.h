#pragma once
// Tests of the list manager: a configuration image with the given list definitions is published
// (with the minimal string table the image client needs), and each test plays the owner process
// (ListManager::Create) or another process (ListManager::Open) in a fresh device root.

#include "tests/support/DeviceTest.h"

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

class ListManagerFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Publishes an image holding these list definitions.
    static void Publish(const std::vector<Definition>& definitions);
    // ListManager::Create with the two folders; the entries are kept below.
    bool CreateLists();
    // What another process does at its start: forgets this process's lists and opens them anew.
    static bool ReopenLists();
    // Forgets this process's lists and removes the objects, as a restart of the device does.
    static void DropLists(const std::vector<Definition>& definitions);

    // The owner's part: appends rows with these texts at byte 4 (under the list's lock).
    static void AddRows(uint32_t listId, const std::vector<std::string>& texts);
    static ListManager::ListHeader_t& Header(uint32_t listId);
    static std::vector<uint32_t> Offsets(uint32_t listId);
    // The bytes of a list object as this process maps it.
    static std::vector<uint8_t> ObjectBytes(uint32_t listId);
    // The backup file of a list, written with these bytes.
    static void WriteBackup(const std::string& folder, uint32_t listId, const std::vector<uint8_t>& bytes);
    // Descriptors this process holds open.
    static int OpenDescriptors();

    ListManager::EntryMap volatileEntries_;
    ListManager::EntryMap persistentEntries_;
};

}  // namespace ListManagerTest
