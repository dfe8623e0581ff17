/*
 * Walks device-path trees one descriptor at a time and applies steps to each entry through the
 * folder it lies in. Top finds a tree's top through DeviceFiles::OpenWithoutLinks and fstatat.
 * Walker enters folders with openat from their parent, reads their names once, and visits entries
 * post-order from a stack of Levels; it closes and reopens their descriptors to keep few open. An
 * Entry refers to the walker's own strings, so it is valid only during the call it is handed to.
 * The steps on entries ask the fault hook first.
 */
#include "platform/DeviceTree.h"

#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/FileFaults.h"
#include "platform/PrintableText.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Platform {
namespace DeviceTree {

namespace {

using FileFaults::Operation;

#ifdef O_PATH
constexpr int kLookFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kLookFlags = O_RDONLY | O_CLOEXEC;
#endif
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A step is refused only when a hook is installed and it answers non-zero; the caller then returns
// -1 without touching the entry.
bool Refused(Operation operation, const std::string& devicePath)
{
    return FileFaults::HookSet() && FileFaults::Admit(operation, devicePath) != 0;
}

// The device path normalised, without trailing slashes.
std::string Plain(const std::string& devicePath)
{
    // For example, "/fs/etfs/" becomes "/fs/etfs", while "/" stays "/".
    std::string normal = NormalisePath(devicePath);
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// A descriptor that DeviceFiles opened, closed through it when it goes.
class Opened {
public:
    explicit Opened(int descriptor) : descriptor_(descriptor) {}
    ~Opened()
    {
        if (descriptor_ >= 0) {
            const int error = errno;
            DeviceFiles::Close(descriptor_);
            errno = error;
        }
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// The top of a tree: the folder it lies in, reached through real folders only, and its name.
struct Top {
    // The path is split at its last slash. "/fs/etfs" gives folder "/fs" and name "etfs", "/tmp"
    // gives folder "/" and name "tmp", and "/" gives folder "/" and name "." so that fstatat looks
    // at the root itself.
    explicit Top(const std::string& devicePath)
        : path(Plain(devicePath)),
          name(path == "/" ? std::string(".") : path.substr(path.rfind('/') + 1)),
          folder(DeviceFiles::OpenWithoutLinks(
              path == "/" || path.rfind('/') == 0 ? std::string("/") : path.substr(0, path.rfind('/')),
              kLookFlags | O_DIRECTORY))
    {
        // When the open fails, fstatat is skipped and errno stays the open's. AT_SYMLINK_NOFOLLOW
        // makes a link at the top be described, not its target.
        found = folder.get() >= 0 && ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::string path;
    std::string name;
    Opened folder;
    struct stat info {};
    bool found = false;
};

// The walk below a top: each folder it is in, with the names it held when it was entered.
class Walker {
public:
    Walker(int topFolder, dev_t device, const Visitor& visit, const Entering* enter)
        : topFolder_(topFolder), device_(device), visit_(visit), enter_(enter)
    {
    }
    ~Walker()
    {
        for (Level& level : levels_) {
            CloseLevel(level);
        }
    }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // A top that is not a folder gets exactly one visit. Otherwise the loop always works on the
    // deepest level: it handles that level's next name, or, when none are left, pops the level and
    // visits the folder itself from its parent.
    int Run(const std::string& name, const struct stat& info, const std::string& path)
    {
        path_ = path;
        if (!S_ISDIR(info.st_mode)) {
            return visit_(Entry{topFolder_, name, info, path_});
        }
        if (Enter(name, info) != 0) {
            return -1;
        }
        while (!levels_.empty()) {
            if (levels_.back().next < levels_.back().names.size()) {
                const std::string child = levels_.back().names[levels_.back().next++];
                const int folder = FolderOf(levels_.size());
                if (folder < 0) {
                    return -1;
                }
                struct stat childInfo;
                // Each name is looked up afresh, because the list is only the snapshot taken when
                // the folder was entered.
                if (::fstatat(folder, child.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) {
                        continue;  // gone since the folder was read
                    }
                    return -1;
                }
                // Comparing st_dev with the top's keeps the walk on one file system; an entry on
                // another is neither visited nor entered.
                if (childInfo.st_dev != device_) {
                    continue;  // another file system's
                }
                // The path is trimmed back to the current folder's path before the name is added.
                // Under top "/" the child "tmp" gives "/tmp"; under "/tmp" the child "a" gives
                // "/tmp/a".
                path_.resize(levels_.back().pathLength);
                path_ += (path_.size() > 1 ? "/" : "") + child;
                // The enter predicate is asked only about folders. A folder it declines is visited
                // like any other entry, and its contents are skipped.
                const bool enters =
                    S_ISDIR(childInfo.st_mode) && (!enter_ || (*enter_)(Entry{folder, child, childInfo, path_}));
                if (enters) {
                    if (Enter(child, childInfo) != 0) {
                        return -1;
                    }
                } else if (visit_(Entry{folder, child, childInfo, path_}) != 0) {
                    return -1;
                }
                continue;
            }
            // Every entry of the folder done: the folder itself.
            Level done = std::move(levels_.back());
            // done was moved out before the pop so that done.name and done.info live on for the
            // visit below. FolderOf then gives the parent, or the top's folder once the stack is
            // empty.
            levels_.pop_back();
            CloseLevel(done);
            path_.resize(done.pathLength);
            const int folder = FolderOf(levels_.size());
            if (folder < 0 || visit_(Entry{folder, done.name, done.info, path_}) != 0) {
                return -1;
            }
        }
        return 0;
    }

private:
    struct Level {
        std::string name;  // in the folder above
        struct stat info;
        int descriptor = -1;  // -1 while closed to keep the open folders few
        // Holds the names read on entering, without "." and ".."; next indexes the first one not
        // yet handled.
        std::vector<std::string> names;
        size_t next = 0;
        size_t pathLength = 0;  // of its device path
    };

    void CloseLevel(Level& level)
    {
        if (level.descriptor >= 0) {
            ::close(level.descriptor);
            level.descriptor = -1;
            --open_;
        }
    }

    // The folder the entries of the level below `depth` folders lie in (0: the top's folder),
    // opened again when it was closed.
    int FolderOf(size_t depth)
    {
        // The top's folder belongs to Top and is never closed here.
        if (depth == 0) {
            return topFolder_;
        }
        Level& level = levels_[depth - 1];
        if (level.descriptor >= 0) {
            return level.descriptor;
        }
        // Recurses up to the nearest open ancestor, then reopens each closed folder from its
        // parent with O_NOFOLLOW. A folder replaced by a link in the meantime fails instead of
        // being followed.
        const int above = FolderOf(depth - 1);
        if (above < 0) {
            return -1;
        }
        const int descriptor = ::openat(above, level.name.c_str(), kFolderFlags);
        if (descriptor < 0) {
            return -1;
        }
        levels_[depth - 1].descriptor = descriptor;
        ++open_;
        KeepFewOpen(depth - 1);
        return descriptor;
    }

    // Closes the highest folders but the one just opened while more than kOpenFolders are open.
    void KeepFewOpen(size_t justOpened)
    {
        // Only levels shallower than justOpened are closed, shallowest first, so the folders in
        // use stay open. With the limit of 64, entering a 65th nested folder closes level 0, and
        // FolderOf reopens it on the way back up.
        for (size_t i = 0; open_ > kOpenFolders && i < justOpened; ++i) {
            CloseLevel(levels_[i]);
        }
    }

    int Enter(const std::string& name, const struct stat& info)
    {
        const int above = FolderOf(levels_.size());
        if (above < 0) {
            return -1;
        }
        const int descriptor = ::openat(above, name.c_str(), kFolderFlags);
        if (descriptor < 0) {
            return -1;
        }
        // From here on fdopendir owns the descriptor, so it is closed by hand only when fdopendir
        // fails.
        DIR* listing = ::fdopendir(descriptor);
        if (!listing) {
            const int error = errno;
            ::close(descriptor);
            errno = error;
            return -1;
        }
        Level level;
        level.name = name;
        level.info = info;
        level.pathLength = path_.size();
        // errno is cleared before each readdir because a null return means both the end of the
        // listing and a failure; only a set errno tells them apart.
        errno = 0;
        while (const struct dirent* item = ::readdir(listing)) {
            const std::string child = item->d_name;
            if (child != "." && child != "..") {
                level.names.push_back(child);
            }
            errno = 0;
        }
        const int error = errno;
        if (error == 0) {
            // closedir closes the descriptor, so a duplicate is kept as the level's folder for the
            // *at calls.
            level.descriptor = ::dup(descriptor);
        }
        ::closedir(listing);
        if (error != 0 || level.descriptor < 0) {
            errno = error != 0 ? error : errno;
            return -1;
        }
        ++open_;
        levels_.push_back(std::move(level));
        KeepFewOpen(levels_.size() - 1);
        return 0;
    }

    int topFolder_;
    dev_t device_;
    const Visitor& visit_;
    const Entering* enter_;  // none: every folder is entered
    std::vector<Level> levels_;
    std::string path_;
    int open_ = 0;
};

#if defined(__linux__)
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452  // the same number on every architecture
#endif
// Set to false after one ENOSYS, so that ChangeMode calls fchmodat directly from then on. Relaxed
// ordering is enough, since a stale value only costs one more ENOSYS.
std::atomic<bool> kernelChangesEntryModes{true};  // false once the kernel turned fchmodat2 down
#endif

int WalkEntering(const std::string& devicePath, const Visitor& visit, const Entering* enter)
{
    const Top top(devicePath);
    if (!top.found) {
        return -1;
    }
    Walker walker(top.folder.get(), top.info.st_dev, visit, enter);
    return walker.Run(top.name, top.info, top.path);
}

}  // namespace

int Walk(const std::string& devicePath, const Visitor& visit) { return WalkEntering(devicePath, visit, nullptr); }

int Walk(const std::string& devicePath, const Visitor& visit, const Entering& enter)
{
    return WalkEntering(devicePath, visit, &enter);
}

int Visit(const std::string& devicePath, const Visitor& visit)
{
    const Top top(devicePath);
    if (!top.found) {
        return -1;
    }
    return visit(Entry{top.folder.get(), top.name, top.info, top.path});
}

int Remove(const Entry& entry)
{
    if (Refused(Operation::Remove, entry.devicePath)) {
        return -1;
    }
    // A folder takes AT_REMOVEDIR. Because Walk visits a folder after its entries, a visitor that
    // removes each entry finds every folder already emptied.
    return ::unlinkat(entry.folder, entry.name.c_str(), S_ISDIR(entry.info.st_mode) ? AT_REMOVEDIR : 0);
}

int ChangeMode(const Entry& entry, mode_t mode)
{
    if (S_ISLNK(entry.info.st_mode)) {
        return 0;  // a link has no mode of its own; chmod would change its target's
    }
    if (Refused(Operation::ChangeMode, entry.devicePath)) {
        return -1;
    }
#if defined(__linux__)
    if (kernelChangesEntryModes.load(std::memory_order_relaxed)) {
        // Any result other than ENOSYS is returned as it is, with errno set by the call.
        const long result = ::syscall(SYS_fchmodat2, entry.folder, entry.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        if (result == 0 || errno != ENOSYS) {
            return static_cast<int>(result);
        }
        kernelChangesEntryModes.store(false, std::memory_order_relaxed);
    }
#endif
    return ::fchmodat(entry.folder, entry.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

int ChangeOwner(const Entry& entry, uid_t owner, gid_t group)
{
    if (Refused(Operation::ChangeOwner, entry.devicePath)) {
        return -1;
    }
    // AT_SYMLINK_NOFOLLOW changes the owner of a link itself rather than its target.
    return ::fchownat(entry.folder, entry.name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW);
}

int Sync(const Entry& entry)
{
    // Opening a FIFO or a device node could wait for ever, or act on the device.
    const bool folder = S_ISDIR(entry.info.st_mode);
    if (!folder && !S_ISREG(entry.info.st_mode)) {
        return 0;
    }
    if (Refused(folder ? Operation::SyncFolder : Operation::SyncFile, entry.devicePath)) {
        return -1;
    }
    // O_NOFOLLOW and O_NONBLOCK keep the open from following, or waiting on, something that
    // replaced the entry after it was seen.
    const int descriptor = ::openat(entry.folder, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return result;
}

int MakeFoldersReal(const std::string& devicePath, std::vector<std::string>* replaced)
{
    const std::string path = Plain(devicePath);
    {
        // Most of the time every part is a real folder, or the path stops at a missing one.
        const Opened whole(DeviceFiles::OpenWithoutLinks(path, kLookFlags | O_DIRECTORY));
        // Any open failure other than ELOOP, such as a missing or non-folder part, also returns 0
        // here. Only a link on the way needs the step-by-step pass below.
        if (whole.get() >= 0 || errno != ELOOP) {
            return 0;
        }
    }
    Opened root(DeviceFiles::OpenWithoutLinks("/", kLookFlags | O_DIRECTORY));
    if (root.get() < 0) {
        return -1;
    }
    int folder = root.get();
    // held owns each descriptor opened below the root and is closed before being replaced; the
    // root's own descriptor belongs to the Opened above.
    int held = -1;  // the folder reached, when it is not the root
    int result = 0;
    std::string reached;
    for (const std::string& part : PathParts(path)) {
        reached += "/" + part;
        struct stat info;
        // A missing part ends the pass with 0; any other lookup failure ends it with -1 and its
        // errno.
        if (::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            result = errno == ENOENT ? 0 : -1;
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            // The link is removed and an empty folder made in its place, asking the hook before
            // each step. If "/fs/etfs" is a link, "/fs/etfs/app" is then missing in the new
            // folder, and the pass ends with 0.
            if (Refused(Operation::Remove, reached) || ::unlinkat(folder, part.c_str(), 0) != 0 ||
                Refused(Operation::MakeFolder, reached) || ::mkdirat(folder, part.c_str(), 0777) != 0) {
                result = -1;
                break;
            }
            std::printf("%s was a symbolic link: removed, and a folder made in its place\n",
                        PrintableText(reached).c_str());
            std::fflush(stdout);
            if (replaced) {
                replaced->push_back(reached);
            }
        } else if (!S_ISDIR(info.st_mode)) {
            break;  // a file: the call that needs a folder there fails on it
        }
        // Descending with O_NOFOLLOW enters exactly the folder just checked or made.
        const int next = ::openat(folder, part.c_str(), kLookFlags | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) {
            result = -1;
            break;
        }
        if (held >= 0) {
            ::close(held);
        }
        held = folder = next;
    }
    const int error = errno;
    if (held >= 0) {
        ::close(held);
    }
    errno = error;
    return result;
}

}  // namespace DeviceTree
}  // namespace Platform
