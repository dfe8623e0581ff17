#pragma once
// The list manager's own helpers for its process state, shared by Open and Create.

#include "CoreSystem/SharedData/ListManagerHeader.h"

#include <cstdint>

namespace ListManager {

// Enters a mapped object into listMap and mappedLists; false (nothing entered) when the id has
// a mapping already.
bool RegisterList(uint32_t listId, ListHeader_t* header, uint64_t size, uint32_t maxRows, uint32_t rowSize);

// Maps the 8-byte "/ListManager" (made anew, or opened) into sharedMemory; false when it fails.
bool MapGlobalLock(bool create, int* descriptor);
// The global lock inside it (sharedMemory must be mapped).
Platform::SharedMutex& GlobalLock();
// Drops the mapping of "/ListManager" again (after an Open that mapped no list).
void UnmapGlobalLock();

}  // namespace ListManager
