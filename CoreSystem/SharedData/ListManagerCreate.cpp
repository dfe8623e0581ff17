#include "CoreSystem/BackupFile.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ListManagerDefinition.h"
#include "CoreSystem/SharedData/ListManagerState.h"
#include "CoreSystem/SharedMemoryUtilities.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ListManager {

namespace {

// A backup is only taken while the snapshot of the default data it was written under still
// matches the configuration's: with no snapshot at all, or with one equal to the default data.
bool SnapshotAllowsRestore(const ListDefinition_t& definition, const std::string& snapshotPath)
{
    const CoreSystem::DescriptorHandle snapshot(Platform::DeviceFiles::Open(snapshotPath, O_RDONLY | O_CLOEXEC));
    if (!snapshot) {
        return true;
    }
    struct stat info;
    if (fstat(snapshot.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) != definition.defaultLength) {
        return false;
    }
    std::vector<uint8_t> bytes(definition.defaultLength);
    if (Platform::ReadAll(snapshot.get(), bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    // Nothing may follow what fstat promised.
    uint8_t extra;
    if (read(snapshot.get(), &extra, 1) != 0) {
        return false;
    }
    return definition.defaultLength == 0 || std::memcmp(bytes.data(), definition.defaultData, bytes.size()) == 0;
}

// Fills the object from the list's backup when the backup is there, fits the object exactly, the
// snapshot allows it, and what it holds is a consistent list of this shape. The backup's
// descriptor is closed on every path.
bool RestoreFromBackup(const ListDefinition_t& definition, const std::string& folder, const std::string& name,
                       uint8_t* object, uint64_t size)
{
    CoreSystem::BackupFile backup(folder + name);
    CoreSystem::BackupFile::ReadHandle handle;
    if (!backup.OpenForRead(handle) || handle.dataLength != size) {
        return false;
    }
    if (!SnapshotAllowsRestore(definition, folder + kSnapshotPrefix + std::to_string(definition.listId))) {
        return false;
    }
    return size <= SIZE_MAX && Platform::ReadAll(handle.descriptor.get(), object, static_cast<size_t>(size)) == size &&
           IsConsistentList(object, size, definition.maxRows, definition.rowSize);
}

// An empty list of the definition's shape: every row at its place of the storage.
void InitialiseEmpty(uint8_t* object, uint64_t size, const ListDefinition_t& definition)
{
    std::memset(object, 0, static_cast<size_t>(size));
    auto* header = reinterpret_cast<ListHeader_t*>(object);
    header->rowSize = static_cast<uint16_t>(definition.rowSize);
    header->maxRows = definition.maxRows;
    const uint64_t headerSize = ListHeaderSize(definition.maxRows);
    uint32_t* offsets = ListOffsets(header);
    for (uint32_t i = 0; i < definition.maxRows; ++i) {
        offsets[i] = static_cast<uint32_t>(headerSize + static_cast<uint64_t>(i) * definition.rowSize);
    }
}

}  // namespace

bool Create(int* descriptor, EntryMap& volatileEntries, const std::string& volatileFolder, EntryMap& persistentEntries,
            const std::string& persistentFolder)
{
    std::vector<ListDefinition_t> definitions;
    if (!ReadListDefinitions(definitions)) {
        return false;
    }
    if (!MapGlobalLock(true, descriptor)) {
        return false;
    }
    Platform::SharedMutexInit(GlobalLock());
    Platform::SharedMutexLock(GlobalLock());
    bool created = false;
    for (const ListDefinition_t& definition : definitions) {
        // A row must hold its index word, and the object's size must be one the shared-memory
        // calls can take.
        const uint64_t size = ListObjectSize(definition.maxRows, definition.rowSize);
        if (definition.rowSize < kMinimumRowSize || size > INT_MAX) {
            continue;
        }
        const std::string name = ListObjectName(definition.listId);
        int listDescriptor = -1;
        auto* object = static_cast<uint8_t*>(
            CoreSystem::CreateSharedMemory(name.c_str(), static_cast<int>(size), &listDescriptor));
        // The mapping outlives the descriptor.
        CoreSystem::DescriptorHandle(listDescriptor).reset();
        if (object == nullptr) {
            continue;
        }
        const std::string& folder = definition.persistent ? persistentFolder : volatileFolder;
        if (!RestoreFromBackup(definition, folder, name, object, size)) {
            InitialiseEmpty(object, size, definition);
        }
        auto* header = reinterpret_cast<ListHeader_t*>(object);
        Platform::SharedMutexInit(header->mutex);
        if (!RegisterList(definition.listId, header, size, definition.maxRows, definition.rowSize)) {
            munmap(object, static_cast<size_t>(size));
            continue;
        }
        ListEntry_t entry;
        entry.listId = definition.listId;
        entry.size = static_cast<uint32_t>(size);
        entry.address = object;
        entry.name = name;
        (definition.persistent ? persistentEntries : volatileEntries)[definition.listId] = entry;
        created = true;
    }
    Platform::SharedMutexUnlock(GlobalLock());
    return created;
}

}  // namespace ListManager
