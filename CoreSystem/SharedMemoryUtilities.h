#pragma once
// Creating and opening named shared-memory objects of the device ("/Name"), mapped read-write
// and shared, for the data that the device's processes hold in common.

namespace CoreSystem {

// Creates the object exclusively (an existing one makes the call fail) with mode 0777, sizes it,
// maps it and sets it to zero. The descriptor goes through the pointer and stays open for the
// caller; on failure the result is null, the descriptor -1, and an object this call made is
// removed again, so a later create can succeed.
void* CreateSharedMemory(const char* name, int size, int* descriptor);

// Opens an existing object and maps size bytes of it. The descriptor goes through the pointer
// (-1 when the object could not be opened); null when it could not be opened or mapped.
void* OpenSharedMemory(const char* name, int size, int* descriptor);

}  // namespace CoreSystem
