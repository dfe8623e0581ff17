#include "CoreSystem/FileHandles.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/SharedData/ListManagerDefinition.h"
#include "CoreSystem/SharedData/ListManagerState.h"
#include "CoreSystem/SharedMemoryUtilities.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace ListManager {

namespace {

// Maps the whole object of a list the owner made, when it is as large as the configuration says
// and its header carries the configured shape; null otherwise.
ListHeader_t* MapList(const ListDefinition_t& definition, uint64_t size)
{
    int descriptor = -1;
    void* mapping = CoreSystem::OpenSharedMemory(ListObjectName(definition.listId).c_str(), static_cast<int>(size),
                                                 &descriptor);
    // The mapping is not touched before the object's size is known to cover it.
    const CoreSystem::DescriptorHandle object(descriptor);
    struct stat info;
    const bool covered = object && fstat(object.get(), &info) == 0 && info.st_size >= 0 &&
                         static_cast<uint64_t>(info.st_size) >= size;
    if (mapping == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<ListHeader_t*>(mapping);
    if (!covered || header->rowSize != static_cast<uint16_t>(definition.rowSize) ||
        header->maxRows != definition.maxRows) {
        munmap(mapping, static_cast<size_t>(size));
        return nullptr;
    }
    return header;
}

}  // namespace

bool Open()
{
    if (!listMap.empty()) {
        return true;
    }
    std::vector<ListDefinition_t> definitions;
    if (!ReadListDefinitions(definitions)) {
        return false;
    }
    int descriptor = -1;
    if (!MapGlobalLock(false, &descriptor)) {
        return false;
    }
    // The mapping outlives the descriptor.
    CoreSystem::DescriptorHandle(descriptor).reset();
    Platform::SharedMutexLock(GlobalLock());
    for (const ListDefinition_t& definition : definitions) {
        if (definition.listId > kLastOpenedListId || definition.rowSize < kMinimumRowSize) {
            continue;
        }
        const uint64_t size = ListObjectSize(definition.maxRows, definition.rowSize);
        if (size > INT_MAX) {
            continue;
        }
        ListHeader_t* header = MapList(definition, size);
        if (header != nullptr &&
            !RegisterList(definition.listId, header, size, definition.maxRows, definition.rowSize)) {
            munmap(header, static_cast<size_t>(size));
        }
    }
    Platform::SharedMutexUnlock(GlobalLock());
    if (listMap.empty()) {
        UnmapGlobalLock();
        return false;
    }
    return true;
}

}  // namespace ListManager
