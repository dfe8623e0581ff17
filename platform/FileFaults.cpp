/*
 * Keeps one process-wide fault hook and a map from descriptors to the device paths they were
 * opened on. SetHook replaces the hook and empties the map. Admit asks the hook about an operation
 * and turns a nonzero answer into -1 with errno set. Opened and Closed keep the map while a hook
 * is set, so PathOf can give a descriptor call the path to hand to Admit.
 */
#include "platform/FileFaults.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace Platform {
namespace FileFaults {

namespace {

// Mirrors whether hook holds a callable; it is read without the mutex, so calls skip locking when
// no hook is set.
std::atomic<bool> hookSet{false};
std::mutex mutex;
Hook hook;
std::map<int, std::string> openPaths;

}  // namespace

const char* Name(Operation operation)
{
    switch (operation) {
    case Operation::Create:
        return "create";
    case Operation::Write:
        return "write";
    case Operation::SyncFile:
        return "fsync";
    case Operation::SyncFolder:
        return "fsync-folder";
    case Operation::SyncFileSystem:
        return "syncfs";
    case Operation::MakeFolder:
        return "mkdir";
    case Operation::Rename:
        return "rename";
    case Operation::Remove:
        return "remove";
    case Operation::ChangeMode:
        return "chmod";
    case Operation::ChangeOwner:
        return "chown";
    case Operation::Link:
        return "link";
    case Operation::SetTimes:
        return "utimens";
    case Operation::Close:
        return "close";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

void SetHook(Hook newHook)
{
    std::lock_guard<std::mutex> lock(mutex);
    hook = std::move(newHook);
    // Descriptors recorded under the previous hook are dropped, so PathOf gives an empty path for
    // them.
    openPaths.clear();
    hookSet.store(static_cast<bool>(hook));
}

bool HookSet() { return hookSet.load(std::memory_order_relaxed); }

int Admit(Operation operation, const std::string& devicePath)
{
    if (!HookSet()) {
        return 0;
    }
    Hook current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied so the hook runs without the mutex: a hook that called PathOf would otherwise
        // lock it twice.
        current = hook;
    }
    const int error = current ? current(operation, devicePath) : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

void Opened(int descriptor, const std::string& devicePath)
{
    if (!HookSet() || descriptor < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    openPaths[descriptor] = devicePath;
}

void Closed(int descriptor)
{
    if (!HookSet()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    openPaths.erase(descriptor);
}

std::string PathOf(int descriptor)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = openPaths.find(descriptor);
    return found == openPaths.end() ? std::string() : found->second;
}

}  // namespace FileFaults
}  // namespace Platform
