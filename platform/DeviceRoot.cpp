/*
 * Holds the process-wide device root, a host folder, and maps device paths into it and back.
 * deviceRoot and heldRoot are shared under rootMutex. GetDeviceRoot fills deviceRoot once,
 * SetDeviceRoot replaces it and drops heldRoot, and HoldDeviceRoot opens and caches the current
 * root. MapPath and UnmapPath read the root on every call, so they follow SetDeviceRoot; on QNX
 * they return their argument unchanged.
 */
#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

#ifdef O_PATH
constexpr int kHoldFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::mutex rootMutex;
std::string deviceRoot;
std::shared_ptr<const DeviceRootFolder> heldRoot;  // of deviceRoot; null until first asked for

// Creates the folder, then returns it absolute and lexically normal without trailing slashes:
// "dr/./x/" under the current folder "/home" gives "/home/dr/x", and "/" stays "/".
std::string AbsoluteFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string GetDeviceRoot()
{
    std::lock_guard<std::mutex> lock(rootMutex);
    // The root is chosen only once; an empty DEVICE_ROOT counts as unset.
    if (deviceRoot.empty()) {
        const char* fromEnvironment = std::getenv("DEVICE_ROOT");
        deviceRoot = AbsoluteFolder(fromEnvironment && *fromEnvironment ? fromEnvironment : "device-root");
    }
    return deviceRoot;
}

void SetDeviceRoot(const std::string& hostFolder)
{
    std::string folder = AbsoluteFolder(hostFolder);
    std::shared_ptr<const DeviceRootFolder> old;
    std::lock_guard<std::mutex> lock(rootMutex);
    deviceRoot = folder;
    old.swap(heldRoot);  // closed once its last holder lets go (after the lock, at the latest)
}

DeviceRootFolder::~DeviceRootFolder()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::shared_ptr<const DeviceRootFolder> HoldDeviceRoot()
{
    // The root is read before locking, because GetDeviceRoot takes rootMutex itself and std::mutex
    // is not recursive.
    const std::string root = GetDeviceRoot();
    std::lock_guard<std::mutex> lock(rootMutex);
    // The folder is reopened when nothing is held or the root has moved. A failed open is cached
    // too, with descriptor -1.
    if (!heldRoot || heldRoot->Path() != root) {
        const int descriptor = ::open(root.c_str(), kHoldFlags);
        heldRoot = std::make_shared<const DeviceRootFolder>(root, descriptor);
    }
    return heldRoot;
}

// "a//b/" gives "a", "b", while "" and "/" give no parts. Looping while start equals the size
// still takes a last part that no slash ends.
std::vector<std::string> PathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// For "a/../b/" only "b" is kept, joined as "/b", and the input's trailing slash makes it "/b/".
// When no parts are left (as for "" or "/.."), the result is "/"; that return also comes before
// back() could be called on an empty input.
std::string NormalisePath(const std::string& devicePath)
{
    std::vector<std::string> parts;
    for (std::string& part : PathParts(devicePath)) {
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::string result;
    for (const std::string& part : parts) {
        result += "/" + part;
    }
    if (result.empty()) {
        return "/";
    }
    if (devicePath.back() == '/') {
        result += "/";
    }
    return result;
}

void SyncFileSystems()
{
#ifdef __QNX__
    ::sync();
#else
    // Nothing is synced when the device root cannot be opened.
    int folder = ::open(GetDeviceRoot().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
#endif
}

#ifdef __QNX__

std::string MapPath(const std::string& devicePath) { return devicePath; }
std::string UnmapPath(const std::string& hostPath) { return hostPath; }

#else

std::string MapPath(const std::string& devicePath)
{
    if (devicePath.empty()) {
        return devicePath;
    }
    std::string normal = NormalisePath(devicePath);
    const std::string root = GetDeviceRoot();
    // With root "/r", "x/../y" maps to "/r/y", and "/" maps to "/r/" so the trailing slash
    // survives.
    return normal == "/" ? root + "/" : root + normal;
}

std::string UnmapPath(const std::string& hostPath)
{
    const std::string root = GetDeviceRoot();
    if (hostPath == root) {
        return "/";
    }
    // The slash check keeps a sibling such as "/r2/a" from counting as inside root "/r".
    if (hostPath.compare(0, root.size(), root) == 0 && hostPath.size() > root.size() &&
        hostPath[root.size()] == '/') {
        return hostPath.substr(root.size());
    }
    return hostPath;
}

#endif

}  // namespace Platform
