#include "platform/DeviceFiles.h"

#include "platform/DeviceRoot.h"
#include "platform/FileFaults.h"
#include "platform/WriteLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace DeviceFiles {

namespace {

using FileFaults::Admit;
using FileFaults::Operation;

bool OpensForWriting(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

bool StreamWrites(const char* mode) { return !mode || std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+'); }

std::string Normalised(const std::string& devicePath) { return devicePath.empty() ? devicePath : NormalisePath(devicePath); }

// Whether the fault hook fails this operation on the path (errno then set).
bool Refused(Operation operation, const std::string& devicePath)
{
    return FileFaults::HookSet() && Admit(operation, Normalised(devicePath)) != 0;
}

}  // namespace

std::string HostPath(const std::string& devicePath) { return MapPath(devicePath); }

int Open(const std::string& devicePath, int flags, mode_t mode)
{
    if (OpensForWriting(flags) && Refused(Operation::Create, devicePath)) {
        return -1;
    }
    const int descriptor = ::open(MapPath(devicePath).c_str(), flags, mode);
    if (FileFaults::HookSet()) {
        FileFaults::Opened(descriptor, Normalised(devicePath));
    }
    return descriptor;
}

std::FILE* OpenStream(const std::string& devicePath, const char* mode)
{
    if (StreamWrites(mode) && Refused(Operation::Create, devicePath)) {
        return nullptr;
    }
    return std::fopen(MapPath(devicePath).c_str(), mode);
}

ssize_t Write(int descriptor, const void* data, size_t length)
{
    if (FileFaults::HookSet() && Admit(Operation::Write, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::write(descriptor, data, length);
}

ssize_t WriteAt(int descriptor, const void* data, size_t length, off_t offset)
{
    if (FileFaults::HookSet() && Admit(Operation::Write, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::pwrite(descriptor, data, length, offset);
}

int ChangeModeOf(int descriptor, mode_t mode)
{
    if (FileFaults::HookSet() && Admit(Operation::ChangeMode, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::fchmod(descriptor, mode);
}

int SetTimesOf(int descriptor, const struct timespec times[2])
{
    if (FileFaults::HookSet() && Admit(Operation::SetTimes, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::futimens(descriptor, times);
}

size_t WriteAll(int descriptor, const void* data, size_t length)
{
    return WriteAllWith(Write, descriptor, data, length);
}

int Sync(int descriptor)
{
    if (FileFaults::HookSet() && Admit(Operation::SyncFile, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::fsync(descriptor);
}

int SyncFolder(int descriptor)
{
    if (FileFaults::HookSet() && Admit(Operation::SyncFolder, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::fsync(descriptor);
}

int SyncFileSystem(int descriptor)
{
    if (FileFaults::HookSet() && Admit(Operation::SyncFileSystem, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
#ifdef __linux__
    return ::syncfs(descriptor);
#else
    return ::fsync(descriptor);
#endif
}

int Close(int descriptor)
{
    // The hook may fail the close of a descriptor that was written through; it is closed anyway,
    // as a close that reports a failure has still let the descriptor go.
    int refused = 0;
    if (FileFaults::HookSet()) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
            Admit(Operation::Close, FileFaults::PathOf(descriptor)) != 0) {
            refused = errno;
        }
    }
    FileFaults::Closed(descriptor);
    const int result = ::close(descriptor);
    if (refused != 0) {
        errno = refused;
        return -1;
    }
    return result;
}

int Stat(const std::string& devicePath, struct stat& info) { return ::stat(MapPath(devicePath).c_str(), &info); }

int Lstat(const std::string& devicePath, struct stat& info) { return ::lstat(MapPath(devicePath).c_str(), &info); }

int Access(const std::string& devicePath, int mode) { return ::access(MapPath(devicePath).c_str(), mode); }

ssize_t ReadLink(const std::string& devicePath, char* buffer, size_t size)
{
    return ::readlink(MapPath(devicePath).c_str(), buffer, size);
}

DIR* OpenFolder(const std::string& devicePath) { return ::opendir(MapPath(devicePath).c_str()); }

std::string ResolvedHostPath(const std::string& devicePath)
{
    char buffer[PATH_MAX];
    return ::realpath(MapPath(devicePath).c_str(), buffer) ? std::string(buffer) : std::string();
}

int Unlink(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return ::unlink(MapPath(devicePath).c_str());
}

int Remove(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return std::remove(MapPath(devicePath).c_str());
}

int Rename(const std::string& from, const std::string& to)
{
    if (Refused(Operation::Rename, to)) {
        return -1;
    }
    return ::rename(MapPath(from).c_str(), MapPath(to).c_str());
}

int MakeFolder(const std::string& devicePath, mode_t mode)
{
    if (Refused(Operation::MakeFolder, devicePath)) {
        return -1;
    }
    return ::mkdir(MapPath(devicePath).c_str(), mode);
}

int RemoveFolder(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return ::rmdir(MapPath(devicePath).c_str());
}

int ChangeMode(const std::string& devicePath, mode_t mode)
{
    if (Refused(Operation::ChangeMode, devicePath)) {
        return -1;
    }
    return ::chmod(MapPath(devicePath).c_str(), mode);
}

int Truncate(const std::string& devicePath, off_t length)
{
    if (Refused(Operation::Write, devicePath)) {
        return -1;
    }
    return ::truncate(MapPath(devicePath).c_str(), length);
}

int Link(const std::string& target, const std::string& devicePath)
{
    if (Refused(Operation::Link, devicePath)) {
        return -1;
    }
    return ::symlink(target.c_str(), MapPath(devicePath).c_str());
}

bool Exists(const std::string& devicePath)
{
    struct stat info;
    return Stat(devicePath, info) == 0;
}

bool Stands(const std::string& devicePath)
{
    struct stat info;
    return Lstat(devicePath, info) == 0;
}

}  // namespace DeviceFiles
}  // namespace Platform
