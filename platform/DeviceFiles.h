#pragma once
// File access by device path. Every call makes the one system call it is named for, with its
// result and errno as that call leaves them: a thin layer, not a file system of its own. Product
// code reaches files by device path only through here (or through the host path a library needs,
// HostPath), so that staying inside the device root holds by construction, and so that tests have
// one place where an operation can be made to fail (FileFaults.h).
//
// On the host the device root is a real root: each device path is resolved beneath it the way
// the device resolves a path from its "/", symbolic links included. A link's absolute target
// counts from the device's "/" (links made on the host, which store the host path of a device
// path, count from there too), and ".." never climbs above it, so no link, whoever made it,
// leads a call outside the device root. Where the kernel has openat2 a path without links is
// resolved by it in one call; any link on the way is followed here, part by part, and the call
// then made on what it leads to. Calls on an entry itself (lstat, unlink, rename, mkdir, ...) act
// through the folder it lies in, so the entry's own name is never followed. On the device the
// calls are the plain ones.
//
// A path under the stick's mount point, and a descriptor opened under it, fail as on a pulled
// stick once the stick is out (RemovableMedia.h).
//
// The write-side calls (anything that creates, changes, moves, removes or syncs) ask the fault
// hook first; with no hook set they cost one load of a flag.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform {
namespace DeviceFiles {

// The host path a library that opens files itself (libarchive, a C++ stream) is handed:
// every link on the way, the last part's included, resolved beneath the device root, so that the
// library's own look-up meets none of them. Empty when the path does not resolve (a loop).
std::string HostPath(const std::string& devicePath);
// The same with the last part as it stands: a link there stays the link (for walks that start at
// the entry itself and must not follow it).
std::string HostPathOfEntry(const std::string& devicePath);

// open(2). Flags that write (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND) make it write-side.
int Open(const std::string& devicePath, int flags, mode_t mode = 0);
// Open() of what must be a regular file (a package, a file the program reads or writes whole):
// the open never waits, and only a regular file is opened. The open is made with O_NONBLOCK, on
// which a FIFO without a writer or a device would not wait, and the descriptor is made blocking
// again unless the flags ask for O_NONBLOCK; O_TRUNC is applied only once the file is known to be
// a regular one. Anything else standing at the path is refused: -1 with errno EISDIR for a
// folder, EINVAL for the rest, and a line on standard output that names it
// ("/mnt/stick/x.ov1 is a FIFO, not a file: not opened").
int OpenRegular(const std::string& devicePath, int flags, mode_t mode = 0);
// The same, telling what it met: info (when given) gets what fstat said of the file opened, and
// notRegular (when given) whether the path was refused for what stands there (the line said so),
// which tells a folder or a FIFO at the path from a path that does not open.
int OpenRegular(const std::string& devicePath, int flags, mode_t mode, struct stat* info, bool* notRegular);
// OpenRegular() of one of the program's own files at a fixed name, never through a link and never
// into a file shared with another name: the last part is not followed, and a symbolic link
// standing there is removed and the file made in its place; a file opened to write that has more
// than one hard link is removed and a fresh file made in its place, so that nothing is written
// (or cut) through the other names. A line on standard output says so each time.
int OpenOwnFile(const std::string& devicePath, int flags, mode_t mode);
// open(2) of a device path reached from the device's "/" through real folders only: a symbolic
// link on the way fails the call (ELOOP), and so does one at the last part, unless the flags hold
// O_PATH and O_NOFOLLOW, which open the link itself. For the calls that must never be led
// anywhere by a link (the tree walks, the folders an installer works in); write-side as Open.
int OpenWithoutLinks(const std::string& devicePath, int flags, mode_t mode = 0);
// What a file's mode says it is, for the lines that name it: "a FIFO", "a folder", "a character
// device", "a block device", "a socket", "a symbolic link", "a file".
const char* KindName(mode_t mode);
// fopen(3) of a regular file, opened as OpenRegular() opens (no wait; anything else refused with
// its line); write-side for any mode but "r"/"rb".
std::FILE* OpenStream(const std::string& devicePath, const char* mode);
// write(2) on a descriptor opened through Open (write-side).
ssize_t Write(int descriptor, const void* data, size_t length);
// pwrite(2) on a descriptor opened through Open (write-side).
ssize_t WriteAt(int descriptor, const void* data, size_t length, off_t offset);
// fchmod(2) and futimens(2) on a descriptor opened through Open: the mode and the times of a file
// being written (write-side).
int ChangeModeOf(int descriptor, mode_t mode);
int SetTimesOf(int descriptor, const struct timespec times[2]);
// read(2) and lseek(2) on a descriptor opened through Open.
ssize_t Read(int descriptor, void* data, size_t length);
off_t Seek(int descriptor, off_t offset, int whence);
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
int ChangeMode(const std::string& devicePath, mode_t mode);  // chmod(2): a link there is followed
// chmod of the entry itself, never following a link at it: a symbolic link is left as it is (0),
// since a link has no mode of its own to set. For the walks that set modes over a tree.
int ChangeModeOfEntry(const std::string& devicePath, mode_t mode);
int Truncate(const std::string& devicePath, off_t length);  // truncate(2), a write
int Link(const std::string& target, const std::string& devicePath);  // symlink(2): the target as stored
// link(2) of an existing entry (not followed when it is a link) under a new path (a write-side Link).
int HardLink(const std::string& existing, const std::string& devicePath);

// The bytes free for the program on the file system the path lies on (statvfs: f_bavail blocks
// of f_frsize). 0, or -1 with errno.
int FreeSpace(const std::string& devicePath, uint64_t& bytes);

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
