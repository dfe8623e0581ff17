/*
 * Holds the process-wide list state: listMap from id to header, and mappedLists from header to its
 * bounds. RegisterList fills both together and Release empties both. sharedMemory holds the global
 * lock's mapping. Lookups go from id to header through FindList, then from header to bounds
 * through FindMapping, so a header absent from mappedLists reads as no list.
 */
#include "CoreSystem/SharedData/ListManagerState.h"
#include "CoreSystem/SharedData/ListManager.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/SharedMemoryUtilities.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace ListManager {

std::map<uint32_t, ListHeader_t*> listMap;
void* sharedMemory = nullptr;
std::map<const ListHeader_t*, MappedList> mappedLists;

namespace {

constexpr int kGlobalLockSize = static_cast<int>(sizeof(Platform::SharedMutex));

}  // namespace

std::string ListObjectName(uint32_t listId)
{
    char name[32];
    // List 7 gives "/ListManager7"; 32 bytes fit any 32-bit id.
    std::snprintf(name, sizeof name, "/ListManager%lu", static_cast<unsigned long>(listId));
    return name;
}

ListHeader_t* FindList(uint32_t listId)
{
    auto found = listMap.find(listId);
    return found == listMap.end() ? nullptr : found->second;
}

const MappedList* FindMapping(const ListHeader_t* header)
{
    auto found = mappedLists.find(header);
    return found == mappedLists.end() ? nullptr : &found->second;
}

bool RegisterList(uint32_t listId, ListHeader_t* header, uint64_t size, uint32_t maxRows, uint32_t rowSize)
{
    // A duplicate id leaves both maps untouched, and the caller unmaps the object.
    if (!listMap.emplace(listId, header).second) {
        return false;
    }
    mappedLists[header] = MappedList(header, size, maxRows, rowSize);
    return true;
}

bool MapGlobalLock(bool create, int* descriptor)
{
    void* mapping = create ? CoreSystem::CreateSharedMemory(kGlobalLockName, kGlobalLockSize, descriptor)
                           : CoreSystem::OpenSharedMemory(kGlobalLockName, kGlobalLockSize, descriptor);
    // An object shorter than its lock would fault on the first touch beyond its end.
    struct stat info;
    // A failed fstat or a short object unmaps and closes the descriptor, so on false the caller
    // holds nothing.
    if (mapping == nullptr || fstat(*descriptor, &info) != 0 ||
        static_cast<uint64_t>(info.st_size) < sizeof(Platform::SharedMutex)) {
        if (mapping != nullptr) {
            munmap(mapping, kGlobalLockSize);
        }
        CoreSystem::DescriptorHandle(*descriptor).reset();
        *descriptor = -1;
        return false;
    }
    // A later successful call replaces an earlier mapping instead of keeping both.
    UnmapGlobalLock();
    sharedMemory = mapping;
    return true;
}

Platform::SharedMutex& GlobalLock() { return *static_cast<Platform::SharedMutex*>(sharedMemory); }

void UnmapGlobalLock()
{
    if (sharedMemory != nullptr) {
        munmap(sharedMemory, kGlobalLockSize);
        sharedMemory = nullptr;
    }
}

void Release()
{
    for (const auto& list : mappedLists) {
        munmap(list.second.header(), static_cast<size_t>(list.second.size()));
    }
    mappedLists.clear();
    listMap.clear();
    UnmapGlobalLock();
}

}  // namespace ListManager
