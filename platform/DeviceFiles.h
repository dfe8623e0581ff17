#pragma once
// File access by device path. Every call maps its device path into the device root (the identity
// on the device) and makes the one system call it is named for, with its result and errno as that
// call leaves them: a thin layer, not a file system of its own. Product code reaches files by
// device path only through here (or through the host path a library needs, HostPath), so that
// staying inside the device root holds by construction, and so that tests have one place where an
// operation can be made to fail (FileFaults.h).
//
// The write-side calls (anything that creates, changes, moves, removes or syncs) ask the fault
// hook first; with no hook set they cost one load of a flag.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace Platform {
namespace DeviceFiles {

// The host path a library that opens files itself (libarchive, nftw, a C++ stream) is handed.
std::string HostPath(const std::string& devicePath);

// open(2). Flags that write (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND) make it write-side.
int Open(const std::string& devicePath, int flags, mode_t mode = 0);
// fopen(3); write-side for any mode but "r"/"rb".
std::FILE* OpenStream(const std::string& devicePath, const char* mode);
// write(2) on a descriptor opened through Open (write-side).
ssize_t Write(int descriptor, const void* data, size_t length);
// pwrite(2) on a descriptor opened through Open (write-side).
ssize_t WriteAt(int descriptor, const void* data, size_t length, off_t offset);
// fchmod(2) and futimens(2) on a descriptor opened through Open: the mode and the times of a file
// being written (write-side).
int ChangeModeOf(int descriptor, mode_t mode);
int SetTimesOf(int descriptor, const struct timespec times[2]);
// Write() until every byte went out (WriteLoop.h). The number of bytes written: length when all
// went out.
size_t WriteAll(int descriptor, const void* data, size_t length);
// fsync(2) of a file: its data and attributes (write-side).
int Sync(int descriptor);
// fsync(2) of a folder: its entries, the names made, renamed and removed in it (write-side).
int SyncFolder(int descriptor);
// Writes out the whole file system the descriptor lies on: syncfs on Linux, fsync where there is
// none (write-side). The three syncs are told apart to the fault hook.
int SyncFileSystem(int descriptor);
// close(2), forgetting what the fault hook was told about the descriptor. The close of a
// descriptor open for writing is write-side (the descriptor is closed even when it fails).
int Close(int descriptor);

int Stat(const std::string& devicePath, struct stat& info);
int Lstat(const std::string& devicePath, struct stat& info);
int Access(const std::string& devicePath, int mode);
ssize_t ReadLink(const std::string& devicePath, char* buffer, size_t size);
DIR* OpenFolder(const std::string& devicePath);
// realpath(3) of the mapped path: the host path with every link resolved, empty (errno set) when
// it does not resolve. Compare it only with another resolved host path; it is no device path.
std::string ResolvedHostPath(const std::string& devicePath);

// The write-side calls on paths.
int Unlink(const std::string& devicePath);
int Remove(const std::string& devicePath);  // remove(3): a file, a link or an empty folder
int Rename(const std::string& from, const std::string& to);
int MakeFolder(const std::string& devicePath, mode_t mode);
int RemoveFolder(const std::string& devicePath);
int ChangeMode(const std::string& devicePath, mode_t mode);
int Truncate(const std::string& devicePath, off_t length);  // truncate(2), a write
int Link(const std::string& target, const std::string& devicePath);  // symlink(2): the target as stored

// Whether something stands at the path, the two ways a path can be asked; these are the only
// "does this path exist" checks of the system:
// Exists follows links (stat succeeds: a link counts when its target stands, a dangling one
// does not; a file followed by "/" does not);
// Stands does not (lstat succeeds: a link counts itself, dangling or not).
// errno is left as that stat or lstat left it.
bool Exists(const std::string& devicePath);
bool Stands(const std::string& devicePath);

}  // namespace DeviceFiles
}  // namespace Platform
