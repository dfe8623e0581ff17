// The tree walks: mode, owner, removal and sync of every entry of a tree. Each walk runs nftw on
// the tree's host path, post-order (a folder after its contents), on one file system, and never
// follows a symbolic link, so a link in an installed tree never leads a walk elsewhere. On Linux
// the sync needs no walk: one syncfs covers the tree's whole file system.

#include "bootloader/install/ComponentInstallerBase.h"

#include "CoreSystem/FileHandles.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/FileFaults.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Boot {

namespace {

constexpr int kOpenFolders = 64;
constexpr int kWalkFlags = FTW_DEPTH | FTW_MOUNT | FTW_PHYS;

// The mode of the running ChangeModeTree walk: mode walks must not run at the same time.
mode_t walkMode = 0;

// The host path of a tree: the folders on its way resolved beneath the device root, the tree
// itself as it stands, so a link there is the link (nftw then reports it and goes no further).
// Trailing slashes go: "link/" would make the walk start behind the link instead of at the link
// itself.
std::string HostTree(const std::string& path)
{
    return Platform::DeviceFiles::HostPathOfEntry(CoreSystem::Utilities::WithoutTrailingSlashes(path));
}

bool IsLink(int type) { return type == FTW_SL || type == FTW_SLN; }

// The walks change the host paths nftw hands them; the fault hook is asked with the device path.
bool Admitted(Platform::FileFaults::Operation operation, const char* hostPath)
{
    return !Platform::FileFaults::HookSet() ||
           Platform::FileFaults::Admit(operation, Platform::UnmapPath(hostPath)) == 0;
}

int ChangeModeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (IsLink(type)) {
        return 0;  // chmod would change the link's target
    }
    if (!Admitted(Platform::FileFaults::Operation::ChangeMode, path)) {
        return -1;
    }
    return ::chmod(path, walkMode) == 0 ? 0 : -1;
}

int ChangeOwnerEntry(const char* path, const struct stat*, int, struct FTW*)
{
    if (!Admitted(Platform::FileFaults::Operation::ChangeOwner, path)) {
        return -1;
    }
    return ::lchown(path, 0, 0) == 0 ? 0 : -1;
}

// The device path of the entry the running RemoveTree walk could not remove.
std::string removeFailure;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    if (Admitted(Platform::FileFaults::Operation::Remove, path) && (std::remove(path) == 0 || errno == ENOENT)) {
        return 0;
    }
    const int error = errno;
    removeFailure = Platform::UnmapPath(path);
    errno = error;
    return -1;
}

#ifndef __linux__
// Set when a sync of the running SyncTree walk failed; the walk goes on with the other entries.
bool syncFailed = false;

int SyncEntry(const char* path, const struct stat* info, int type, struct FTW*)
{
    // Only files and folders: opening a FIFO or a device node could wait for ever or act on it.
    bool folder = type == FTW_D || type == FTW_DP;
    bool file = type == FTW_F && info && S_ISREG(info->st_mode);
    if (!folder && !file) {
        return 0;
    }
    const CoreSystem::DescriptorHandle file(::open(path, O_RDONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK));
    if (file && ::fsync(file.get()) != 0) {
        syncFailed = true;
    }
    return 0;
}
#endif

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
    walkMode = static_cast<mode_t>(std::strtol(modeText.c_str(), nullptr, 8));
    return ::nftw(HostTree(path).c_str(), ChangeModeEntry, kOpenFolders, kWalkFlags);
}

int ComponentInstallerBase::ChangeOwnerTree(const std::string& path)
{
    if (!MayChangeOwner()) {
        return 0;
    }
    return ::nftw(HostTree(path).c_str(), ChangeOwnerEntry, kOpenFolders, kWalkFlags);
}

int ComponentInstallerBase::RemoveTree(const std::string& path)
{
    std::string failed;
    return RemoveTree(path, failed);
}

int ComponentInstallerBase::RemoveTree(const std::string& path, std::string& failed)
{
    // A tree that is not there is removed already.
    const std::string tree = CoreSystem::Utilities::WithoutTrailingSlashes(path);
    struct stat info;
    if (Platform::DeviceFiles::Lstat(tree, info) != 0 && errno == ENOENT) {
        failed.clear();
        return 0;
    }
    removeFailure = tree;
    const int result = ::nftw(HostTree(path).c_str(), RemoveEntry, kOpenFolders, kWalkFlags);
    const int error = errno;
    failed = result == 0 ? std::string() : removeFailure;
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
    const std::string tree = CoreSystem::Utilities::WithoutTrailingSlashes(path);
    struct stat info;
    if (Files::Lstat(tree, info) != 0) {
        return -1;
    }
    CoreSystem::DescriptorHandle file(Files::Open(tree, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!file) {
        return -1;
    }
    int result = Files::SyncFileSystem(file.get());
    int error = errno;
    file.reset();
    errno = error;
    return result == 0 ? 0 : -1;
#else
    syncFailed = false;
    int result = ::nftw(HostTree(path).c_str(), SyncEntry, kOpenFolders, kWalkFlags);
    if (result == 0 && syncFailed) {
        errno = EIO;
        return -1;
    }
    return result;
#endif
}

}  // namespace Boot
