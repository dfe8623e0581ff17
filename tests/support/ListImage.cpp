/*
 * Builds a configuration image from list definitions, publishes it, and then drives ListManager
 * either as the owning process or as another one. Publish lays out each definition as a
 * default-data list plus a record that points at it, and hangs a word list of those records on the
 * skeleton's programming record. CreateLists, ReopenLists and DropLists stand for the owner's
 * start, another process's start and a device restart. AddRows, Offsets and ObjectBytes reach the
 * mapped objects through Header, which looks in ListManager::listMap, so the lists must be created
 * or opened first.
 */
#include "tests/support/ListImage.h"

#include "tests/support/MappedImageBuilder.h"
#include "tests/support/PublishedImage.h"

#include "CoreSystem/BackupFile.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "platform/SharedMemory.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ListManagerTest {

using TestSupport::MappedImageBuilder;

void Publish(const std::vector<Definition>& definitions)
{
    MappedImageBuilder image;
    const uint32_t programming = image.AddOneCultureSkeleton().programming;
    std::vector<uint32_t> records;
    for (const Definition& definition : definitions) {
        const uint32_t length = static_cast<uint32_t>(definition.defaultData.size());
        const uint32_t data = image.AddList(MappedImageBuilder::kListTag, length, definition.defaultData.data(),
                                            length);
        // Each record holds, in order: a fixed first word, 10, the list id, maxRows, rowSize, 0,
        // the offset of the default-data list, and 1 for a persistent list or 0 otherwise.
        records.push_back(image.AddRecord({0xbf99a34du, 10, definition.listId, definition.maxRows, definition.rowSize,
                                           0, data, definition.persistent ? 1u : 0u}));
    }
    // Byte 36 of the programming record is its tenth word, which the skeleton leaves at kNone. It
    // now points at the word list of all record offsets, so an empty definitions vector leaves an
    // empty word list there.
    image.Patch(programming + 36, image.AddWordList(records));
    BINARY::release();
    TestSupport::PublishConfigurationImage(image.Bytes());
}

bool CreateLists(ListManager::EntryMap& volatileEntries, ListManager::EntryMap& persistentEntries)
{
    volatileEntries.clear();
    persistentEntries.clear();
    int descriptor = -1;
    const bool created = ListManager::Create(&descriptor, volatileEntries, kVolatileFolder, persistentEntries,
                                             kPersistentFolder);
    // Create may fail before it sets the descriptor, in which case it stays -1. When it is set, it
    // is closed here so that no test leaves it open to skew OpenDescriptors.
    if (descriptor >= 0) {
        close(descriptor);
    }
    return created;
}

bool ReopenLists()
{
    ListManager::Release();
    return ListManager::Open();
}

void DropLists(const std::vector<Definition>& definitions)
{
    ListManager::Release();
    // The global lock object is unlinked along with each list object, so the next Create finds no
    // object of these names left from before.
    Platform::ShmUnlink(ListManager::kGlobalLockName);
    for (const Definition& definition : definitions) {
        Platform::ShmUnlink(ListManager::ListObjectName(definition.listId));
    }
}

void AddRows(uint32_t listId, const std::vector<std::string>& texts)
{
    ListManager::ListHeader_t& header = Header(listId);
    ListManager::Lock(listId);
    for (const std::string& text : texts) {
        // A row lies at the offset the header's table gives for index rowCount, counted from the
        // header's own address. The row is zeroed, then the text is copied at byte 4 and cut to
        // rowSize - 4 bytes, so with rowSize 8 the text hello keeps hell.
        uint8_t* row = reinterpret_cast<uint8_t*>(&header) + ListManager::ListOffsets(&header)[header.rowCount];
        std::memset(row, 0, header.rowSize);
        std::memcpy(row + 4, text.data(), std::min<size_t>(text.size(), header.rowSize - 4u));
        header.rowCount += 1;
    }
    ListManager::Unlock(listId);
}

ListManager::ListHeader_t& Header(uint32_t listId) { return *ListManager::listMap.at(listId); }

std::vector<uint32_t> Offsets(uint32_t listId)
{
    ListManager::ListHeader_t& header = Header(listId);
    const uint32_t* offsets = ListManager::ListOffsets(&header);
    // One offset for every possible row, maxRows in all, whether the row is used or not.
    return std::vector<uint32_t>(offsets, offsets + header.maxRows);
}

std::vector<uint8_t> ObjectBytes(uint32_t listId)
{
    ListManager::ListHeader_t* header = &Header(listId);
    const ListManager::MappedList* list = ListManager::FindMapping(header);
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    // The length comes from the mapping that holds this header, so the bytes cover the whole
    // object as this process maps it.
    return std::vector<uint8_t>(bytes, bytes + list->size());
}

void WriteBackup(const std::string& folder, uint32_t listId, const std::vector<uint8_t>& bytes)
{
    CoreSystem::BackupFile(folder + ListManager::ListObjectName(listId))
        .Write(static_cast<uint32_t>(bytes.size()), bytes.data());
}

int OpenDescriptors()
{
    int count = 0;
    // The count includes the . and .. entries and the descriptor opendir itself holds, so it is
    // only meaningful when compared with another count taken the same way.
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr) {
            ++count;
        }
        closedir(folder);
    }
    return count;
}

}  // namespace ListManagerTest
