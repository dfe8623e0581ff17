/*
 * Tracks whether a stick is in the slot by stat-ing the host folder that the mount point maps to,
 * and tells sticks apart by that folder's device and inode numbers. Path calls are refused when
 * their path lies under the mount and no folder stands there. Descriptors opened under the mount
 * are recorded together with the stick they were opened on, and they are refused once that folder
 * is gone or replaced. The table is guarded by a mutex and shadowed by an atomic count, so
 * descriptor checks skip the lock while no stick descriptor is open. Opened must follow a
 * successful open, and Closed must follow its close.
 */
#include "platform/RemovableMedia.h"

#include "platform/DeviceRoot.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace Platform {
namespace RemovableMedia {

const char* const kStickMount = "/mnt/stick";

namespace {

// Which folder stands at the mount point: the stick in the slot.
struct Stick {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Stick& other) const { return device == other.device && inode == other.inode; }
};

// Fills stick only when it returns true. A path that exists but is not a directory counts as no
// stick.
bool StickInSlot(Stick& stick)
{
    struct stat info;
    if (::stat(MapPath(kStickMount).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    stick.device = info.st_dev;
    stick.inode = info.st_ino;
    return true;
}

bool UnderMount(const std::string& devicePath)
{
    if (devicePath.empty()) {
        return false;
    }
    const std::string path = NormalisePath(devicePath);
    const std::string mount = kStickMount;
    // Needs a '/' right after the mount, so "/mnt/stick" itself and "/mnt/stickX" are not under
    // it, while "/mnt/stick/a" is.
    return path.compare(0, mount.size(), mount) == 0 && path.size() > mount.size() && path[mount.size()] == '/';
}

struct OpenOnStick {
    std::mutex mutex;
    std::unordered_map<int, Stick> descriptors;
    // Mirrors descriptors.size(). It is written under the mutex and read without it, so the empty
    // case costs one load.
    std::atomic<size_t> count{0};
};

OpenOnStick& Open()
{
    // Never destroyed: a file call made while the program exits must still find it.
    static OpenOnStick* open = new OpenOnStick;
    return *open;
}

}  // namespace

bool PathRefused(const std::string& devicePath)
{
    Stick stick;
    // Outside the mount, or with a stick in, nothing is refused and errno is left as it was.
    if (!UnderMount(devicePath) || StickInSlot(stick)) {
        return false;
    }
    errno = ENOENT;
    return true;
}

void Opened(int descriptor, const std::string& devicePath)
{
    Stick stick;
    // Nothing is recorded if the folder is already gone here, so such a descriptor is never
    // refused.
    if (descriptor < 0 || !UnderMount(devicePath) || !StickInSlot(stick)) {
        return;
    }
    OpenOnStick& open = Open();
    std::lock_guard<std::mutex> lock(open.mutex);
    // A reused number replaces whatever entry it had.
    open.descriptors[descriptor] = stick;
    open.count = open.descriptors.size();
}

bool DescriptorRefused(int descriptor)
{
    OpenOnStick& open = Open();
    if (open.count.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    Stick openedOn;
    {
        std::lock_guard<std::mutex> lock(open.mutex);
        auto found = open.descriptors.find(descriptor);
        if (found == open.descriptors.end()) {
            return false;
        }
        openedOn = found->second;
    }
    Stick now;
    // Refused when no folder stands or a different one does, so putting a stick back does not
    // revive old descriptors.
    if (StickInSlot(now) && now == openedOn) {
        return false;
    }
    errno = EIO;
    return true;
}

void Closed(int descriptor)
{
    OpenOnStick& open = Open();
    if (open.count.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(open.mutex);
    open.descriptors.erase(descriptor);
    open.count = open.descriptors.size();
}

}  // namespace RemovableMedia
}  // namespace Platform
