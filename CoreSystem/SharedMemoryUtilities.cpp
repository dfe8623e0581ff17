/*
 * Two calls for named shared memory. CreateSharedMemory makes, sizes, maps and zeroes a new
 * object, and OpenSharedMemory maps one that already exists. Both hand back the descriptor through
 * the pointer, and the caller then owns closing it.
 */
#include "CoreSystem/SharedMemoryUtilities.h"

#include "CoreSystem/FileHandles.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace CoreSystem {

void* CreateSharedMemory(const char* name, int size, int* descriptor)
{
    *descriptor = -1;
    if (name == nullptr || size <= 0) {
        return nullptr;
    }
    DescriptorHandle object(Platform::ShmOpen(name, O_RDWR | O_CREAT | O_EXCL, 0777));
    if (!object) {
        return nullptr;
    }
    void* address = MAP_FAILED;
    // A new object has length zero, so its mapped pages could not be used until ftruncate gives it
    // the size.
    if (ftruncate(object.get(), size) == 0) {
        address = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, object.get(), 0);
    }
    if (address == MAP_FAILED) {
        // A half-made object would make every later exclusive create fail.
        object.reset();
        Platform::ShmUnlink(name);
        return nullptr;
    }
    std::memset(address, 0, static_cast<size_t>(size));
    *descriptor = object.release();
    return address;
}

void* OpenSharedMemory(const char* name, int size, int* descriptor)
{
    *descriptor = -1;
    if (name == nullptr || size <= 0) {
        return nullptr;
    }
    *descriptor = Platform::ShmOpen(name, O_RDWR, 0);
    if (*descriptor == -1) {
        return nullptr;
    }
    // The descriptor stays open and stays in the out parameter even when this mapping fails.
    void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, *descriptor, 0);
    return address == MAP_FAILED ? nullptr : address;
}

}  // namespace CoreSystem
