#include "platform/DeviceFiles.h"

#include "platform/DeviceRoot.h"
#include "platform/FileFaults.h"
#include "platform/RemovableMedia.h"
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
using RemovableMedia::DescriptorRefused;
using RemovableMedia::PathRefused;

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
    if (PathRefused(devicePath)) return -1;
    if (OpensForWriting(flags) && Refused(Operation::Create, devicePath)) {
        return -1;
    }
    const int descriptor = ::open(MapPath(devicePath).c_str(), flags, mode);
    if (FileFaults::HookSet()) {
        FileFaults::Opened(descriptor, Normalised(devicePath));
    }
    RemovableMedia::Opened(descriptor, devicePath);
    return descriptor;
}

std::FILE* OpenStream(const std::string& devicePath, const char* mode)
{
    if (PathRefused(devicePath)) return nullptr;
    if (StreamWrites(mode) && Refused(Operation::Create, devicePath)) {
        return nullptr;
    }
    return std::fopen(MapPath(devicePath).c_str(), mode);
}

ssize_t Write(int descriptor, const void* data, size_t length)
{
    if (DescriptorRefused(descriptor)) return -1;
    if (FileFaults::HookSet() && Admit(Operation::Write, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::write(descriptor, data, length);
}

ssize_t WriteAt(int descriptor, const void* data, size_t length, off_t offset)
{
    if (DescriptorRefused(descriptor)) return -1;
    if (FileFaults::HookSet() && Admit(Operation::Write, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::pwrite(descriptor, data, length, offset);
}

int ChangeModeOf(int descriptor, mode_t mode)
{
    if (DescriptorRefused(descriptor)) return -1;
    return ::fchmod(descriptor, mode);
}

int SetTimesOf(int descriptor, const struct timespec times[2])
{
    if (DescriptorRefused(descriptor)) return -1;
    return ::futimens(descriptor, times);
}

ssize_t Read(int descriptor, void* data, size_t length)
{
    if (DescriptorRefused(descriptor)) return -1;
    return ::read(descriptor, data, length);
}

off_t Seek(int descriptor, off_t offset, int whence)
{
    if (DescriptorRefused(descriptor)) return -1;
    return ::lseek(descriptor, offset, whence);
}

size_t WriteAll(int descriptor, const void* data, size_t length)
{
    return WriteAllWith(Write, descriptor, data, length);
}

int Sync(int descriptor)
{
    if (DescriptorRefused(descriptor)) return -1;
    if (FileFaults::HookSet() && Admit(Operation::Sync, FileFaults::PathOf(descriptor)) != 0) {
        return -1;
    }
    return ::fsync(descriptor);
}

int SyncFileSystem(int descriptor)
{
    if (DescriptorRefused(descriptor)) return -1;
    if (FileFaults::HookSet() && Admit(Operation::Sync, FileFaults::PathOf(descriptor)) != 0) {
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
    FileFaults::Closed(descriptor);
    RemovableMedia::Closed(descriptor);
    return ::close(descriptor);
}

int Stat(const std::string& devicePath, struct stat& info)
{
    if (PathRefused(devicePath)) return -1;
    return ::stat(MapPath(devicePath).c_str(), &info);
}

int Lstat(const std::string& devicePath, struct stat& info)
{
    if (PathRefused(devicePath)) return -1;
    return ::lstat(MapPath(devicePath).c_str(), &info);
}

int Access(const std::string& devicePath, int mode)
{
    if (PathRefused(devicePath)) return -1;
    return ::access(MapPath(devicePath).c_str(), mode);
}

ssize_t ReadLink(const std::string& devicePath, char* buffer, size_t size)
{
    if (PathRefused(devicePath)) return -1;
    return ::readlink(MapPath(devicePath).c_str(), buffer, size);
}

DIR* OpenFolder(const std::string& devicePath)
{
    if (PathRefused(devicePath)) return nullptr;
    return ::opendir(MapPath(devicePath).c_str());
}

std::string ResolvedHostPath(const std::string& devicePath)
{
    if (PathRefused(devicePath)) return std::string();
    char buffer[PATH_MAX];
    return ::realpath(MapPath(devicePath).c_str(), buffer) ? std::string(buffer) : std::string();
}

int Unlink(const std::string& devicePath)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return ::unlink(MapPath(devicePath).c_str());
}

int Remove(const std::string& devicePath)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return std::remove(MapPath(devicePath).c_str());
}

int Rename(const std::string& from, const std::string& to)
{
    if (PathRefused(from) || PathRefused(to)) return -1;
    if (Refused(Operation::Rename, to)) {
        return -1;
    }
    return ::rename(MapPath(from).c_str(), MapPath(to).c_str());
}

int MakeFolder(const std::string& devicePath, mode_t mode)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::MakeFolder, devicePath)) {
        return -1;
    }
    return ::mkdir(MapPath(devicePath).c_str(), mode);
}

int RemoveFolder(const std::string& devicePath)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    return ::rmdir(MapPath(devicePath).c_str());
}

int ChangeMode(const std::string& devicePath, mode_t mode)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::ChangeMode, devicePath)) {
        return -1;
    }
    return ::chmod(MapPath(devicePath).c_str(), mode);
}

int Truncate(const std::string& devicePath, off_t length)
{
    if (PathRefused(devicePath)) return -1;
    if (Refused(Operation::Write, devicePath)) {
        return -1;
    }
    return ::truncate(MapPath(devicePath).c_str(), length);
}

int Link(const std::string& target, const std::string& devicePath)
{
    if (PathRefused(devicePath)) return -1;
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
