#pragma once
// POSIX shared-memory objects on the host, inside the device root: the object "/Name" is the file
// "/dev/shmem/Name" of the device root, so processes of one simulated device share it and nothing
// reaches the host's /dev/shm. The descriptor is an ordinary host descriptor: ftruncate, fstat,
// mmap (MAP_SHARED) and close work on it as they do on the device. The device root is looked up
// at the first call, so clients made before main work.

#include <sys/types.h>

#include <string>

namespace Platform {

// The folder of the objects, as a device path.
constexpr const char* kSharedMemoryFolder = "/dev/shmem";

// Whether the name is one an object may have: one leading "/", then at least one character and
// no other "/" (nor a NUL byte); "/." and "/.." are refused too, they would name folders.
bool IsSharedMemoryName(const std::string& name);

// shm_open(): the descriptor, or -1 with errno (EINVAL for a bad name, else as open() sets it).
int ShmOpen(const std::string& name, int flags, mode_t mode);
// shm_unlink(): 0, or -1 with errno.
int ShmUnlink(const std::string& name);

// Removes every object of the device root. Runs with the simulation reset.
void RemoveSharedMemoryObjects();

}  // namespace Platform
