// Replacing a file whole: write a fresh file beside it, sync it, rename it over the old one.

#include "CoreSystem/Utilities.h"

#include "CoreSystem/FileHandles.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstring>

namespace CoreSystem {

namespace {

namespace Files = Platform::DeviceFiles;

constexpr int kNameAttempts = 100;

std::atomic<unsigned> freshNameCounter{0};

// The fresh files this process has made and not yet renamed or removed, by device path. A boot
// of the device runs under the same process id as the boot before, so a fresh file that names
// this process but is not among these was left by an earlier boot that a power cut ended.
class OwnFreshFiles {
public:
    void Add(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paths_.insert(path);
    }
    void Drop(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paths_.erase(path);
    }
    bool Holds(const std::string& path) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return paths_.count(path) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

OwnFreshFiles& OwnFresh()
{
    static OwnFreshFiles* files = new OwnFreshFiles;  // never destroyed: writers may run at exit
    return *files;
}

// Creates a file under a name that nothing held before: the target's name with ".tmp", the
// process id and a running number. O_EXCL never opens what already stands there, a link
// included; a name left by an earlier process is passed over. The file counts as this process's
// own (OwnFresh) until it is renamed or removed.
int CreateFresh(const std::string& target, mode_t mode, std::string& temporary)
{
    const std::string stem = target + ".tmp" + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = stem + std::to_string(freshNameCounter++);
        // Counted before it stands, so that a look for leftovers on another thread never takes it
        // for one.
        OwnFresh().Add(temporary);
        int descriptor;
        do {
            descriptor = Files::Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0) {
            return descriptor;
        }
        const int error = errno;
        OwnFresh().Drop(temporary);
        errno = error;
        if (error != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool WriteAll(int descriptor, const unsigned char* data, size_t length, Utilities::WriteFunction write)
{
    while (length > 0) {
        ssize_t written = write(descriptor, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;  // no progress: never loop for ever on a device that takes nothing
            }
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int SyncDescriptor(int descriptor, int (*sync)(int) = Files::Sync)
{
    int result;
    do {
        result = sync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Makes the rename itself durable: the folder's entry is what names the new file. False (errno
// set) when the folder could not be opened or synced: the new name may not survive a power cut.
bool SyncFolder(const std::string& folder)
{
    const DescriptorHandle folderFile(Files::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFile && SyncDescriptor(folderFile.get(), Files::SyncFolder) == 0;
}

// The process id of a fresh file's name, when the name is the target's base name followed by
// ".tmp", a process id and a running number (as CreateFresh makes them); 0 for any other name.
pid_t FreshNameOwner(const std::string& name, const std::string& stem)
{
    if (name.compare(0, stem.size(), stem) != 0) {
        return 0;
    }
    const char* text = name.c_str() + stem.size();
    long long pid = 0;
    const char* digits = text;
    while (*text >= '0' && *text <= '9') {
        pid = pid * 10 + (*text++ - '0');
        if (pid > 0x7FFFFFFF) {
            return 0;
        }
    }
    if (text == digits || *digits == '0' || *text++ != '.' || *text == '\0') {
        return 0;
    }
    while (*text >= '0' && *text <= '9') {
        ++text;
    }
    return *text == '\0' ? static_cast<pid_t>(pid) : 0;
}

bool IsDeadProcess(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the fresh file at the path, named for the process owner, was left by a writer that is
// gone: another process that has died, or an earlier boot under this process's own id (a file of
// this process's id that this process did not make).
bool IsLeftOver(const std::string& path, pid_t owner)
{
    return owner == ::getpid() ? !OwnFresh().Holds(path) : IsDeadProcess(owner);
}

// Removes the fresh files of the target (a normalised device path) that writers which are gone
// left behind (IsLeftOver). A live process's fresh file (those this one is writing included) is
// its writer's to rename or remove. False, with errno, when the folder's listing failed before its
// end; a folder that cannot be opened is left to the write that follows.
bool RemoveDeadWritersFiles(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash == 0 ? 1 : slash);
    const std::string stem = target.substr(slash + 1) + ".tmp";
    const int savedErrno = errno;
    DIR* listing = Files::OpenFolder(folder);
    if (!listing) {
        errno = savedErrno;
        return true;
    }
    // readdir ends the listing and a failure alike with null: only errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = FreshNameOwner(entry->d_name, stem);
        // The path as CreateFresh names it: the target's folder with its slash, then the name.
        const std::string path = target.substr(0, slash + 1) + entry->d_name;
        if (owner > 0 && IsLeftOver(path, owner)) {
            Files::Unlink(path);
        }
        errno = 0;
    }
    const int listingError = errno;
    ::closedir(listing);
    errno = listingError != 0 ? listingError : savedErrno;
    return listingError == 0;
}

// The device path as the device root sees it ("." and ".." resolved, a trailing slash kept); empty
// for the empty path.
std::string Target(const std::string& path) { return path.empty() ? path : Platform::NormalisePath(path); }

ssize_t SystemWrite(int descriptor, const void* data, size_t length) { return Files::Write(descriptor, data, length); }

bool Replace(const std::string& path, const void* data, size_t length, mode_t mode, Utilities::WriteFunction write)
{
    const std::string target = Target(path);
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    if (!RemoveDeadWritersFiles(target)) {
        return false;
    }
    std::string temporary;
    DescriptorHandle fresh(CreateFresh(target, mode, temporary));
    if (!fresh) {
        return false;
    }
    bool written = WriteAll(fresh.get(), static_cast<const unsigned char*>(data), length, write) &&
                   SyncDescriptor(fresh.get()) == 0;
    int error = errno;
    if (fresh.Close() != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && Files::Rename(temporary, target) == 0) {
        OwnFresh().Drop(temporary);
        // The new file stands under the name; only whether the name is on the flash is in doubt.
        return SyncFolder(Utilities::GetDirName(target));
    }
    if (written) {
        error = errno;
    }
    Files::Unlink(temporary);
    OwnFresh().Drop(temporary);
    errno = error;
    return false;
}

}  // namespace

bool Utilities::RemoveDeadWritersFiles(const std::string& path)
{
    const std::string target = Target(path);
    return target.empty() || target.back() == '/' || CoreSystem::RemoveDeadWritersFiles(target);
}

bool Utilities::RenameFile(const std::string& from, const std::string& to)
{
    if (Files::Rename(from, to) != 0) {
        return false;
    }
    const std::string target = Target(to);
    return SyncFolder(Utilities::GetDirName(target));
}

bool Utilities::ReplaceFile(const std::string& path, const void* data, size_t length, mode_t mode)
{
    return Replace(path, data, length, mode, SystemWrite);
}

bool Utilities::ReplaceFile(const std::string& path, const void* data, size_t length, mode_t mode,
                            WriteFunction write)
{
    return Replace(path, data, length, mode, write);
}

}  // namespace CoreSystem
