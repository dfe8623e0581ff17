/*
 * Keeps a process-wide map from handle to name under one mutex: NameAttach refuses a name already
 * present by scanning every entry, and handles count up from 1. ResetNames empties the map but
 * leaves nextHandle, so a handle from before a reset never names a later entry.
 */
#include "platform/NameRegistry.h"

#include <cerrno>
#include <map>
#include <mutex>

namespace Platform {

namespace {
std::mutex namesMutex;
std::map<int, std::string> names;
int nextHandle = 1;
}  // namespace

int NameAttach(const std::string& name)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const auto& entry : names) {
        if (entry.second == name) {
            errno = EEXIST;
            return -1;
        }
    }
    names[nextHandle] = name;
    return nextHandle++;
}

int NameDetach(int handle)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    if (names.erase(handle) == 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

bool IsNameAttached(const std::string& name)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const auto& entry : names) {
        if (entry.second == name) {
            return true;
        }
    }
    return false;
}

void ResetNames()
{
    std::lock_guard<std::mutex> lock(namesMutex);
    names.clear();
}

}  // namespace Platform
