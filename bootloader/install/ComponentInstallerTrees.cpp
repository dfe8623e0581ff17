// The tree walks: mode, owner, removal and sync of every entry of a tree, each a walk of the file
// seam (DeviceTree.h): post-order (a folder after its contents), on one file system, reached from
// the device's "/" through real folders only and never following a symbolic link, so a link in
// or on the way to an installed tree never leads a walk elsewhere. On Linux the sync needs no
// walk: one syncfs covers the tree's whole file system.

#include "bootloader/install/ComponentInstallerBase.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace Boot {

namespace {

namespace Tree = Platform::DeviceTree;

// chown needs privileges the host program normally lacks; there the owners stay as they are.
bool MayChangeOwner()
{
#ifdef __QNX__
    return true;
#else
    return ::geteuid() == 0;
#endif
}

}  // namespace

int ComponentInstallerBase::ChangeModeTree(const std::string& path, const std::string& modeText)
{
    const mode_t mode = static_cast<mode_t>(std::strtol(modeText.c_str(), nullptr, 8));
    return Tree::Walk(path, [mode](const Tree::Entry& entry) { return Tree::ChangeMode(entry, mode); });
}

int ComponentInstallerBase::ChangeOwnerTree(const std::string& path)
{
    if (!MayChangeOwner()) {
        return 0;
    }
    return Tree::Walk(path, [](const Tree::Entry& entry) { return Tree::ChangeOwner(entry, 0, 0); });
}

int ComponentInstallerBase::RemoveTree(const std::string& path)
{
    std::string failed;
    return RemoveTree(path, failed);
}

int ComponentInstallerBase::RemoveTree(const std::string& path, std::string& failed)
{
    // The entry that stays when the walk cannot even begin is the tree itself.
    failed = CoreSystem::Utilities::WithoutTrailingSlashes(path);
    const int result = Tree::Walk(path, [&failed](const Tree::Entry& entry) {
        // Only an entry that is not there counts as removed.
        if (Tree::Remove(entry) == 0 || errno == ENOENT) {
            return 0;
        }
        failed = entry.devicePath;
        return -1;
    });
    const int error = errno;
    // A tree that is not there is removed already.
    if (result == 0 || (error == ENOENT && failed == CoreSystem::Utilities::WithoutTrailingSlashes(path))) {
        failed.clear();
        return 0;
    }
    errno = error;
    return result;
}

int ComponentInstallerBase::SyncTree(const std::string& path)
{
#ifdef __linux__
    // One sync of the tree's file system makes every entry of the tree as durable as an fsync of
    // each would, with one flush of the disk's cache instead of one per file, and without opening
    // every entry first (the archive reader has synced most of an extracted tree while writing
    // it). -1 when the tree is not there or the sync failed (errno tells).
    namespace Files = Platform::DeviceFiles;
    CoreSystem::DescriptorHandle file(Files::OpenWithoutLinks(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        return -1;
    }
    int result = Files::SyncFileSystem(file.get());
    int error = errno;
    file.reset();
    errno = error;
    return result == 0 ? 0 : -1;
#else
    // Every entry synced, the walk going on past one that fails.
    bool failed = false;
    const int result = Tree::Walk(path, [&failed](const Tree::Entry& entry) {
        failed = Tree::Sync(entry) != 0 || failed;
        return 0;
    });
    if (result == 0 && failed) {
        errno = EIO;
        return -1;
    }
    return result;
#endif
}

}  // namespace Boot
