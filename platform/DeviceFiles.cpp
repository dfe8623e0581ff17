#include "platform/DeviceFiles.h"

#include "platform/DeviceRoot.h"
#include "platform/FileFaults.h"
#include "platform/PrintableText.h"
#include "platform/RemovableMedia.h"
#include "platform/WriteLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// The open flags of an fopen mode ("r", "wb", "a+", "rbe", "wx" ...).
int StreamFlags(const char* mode)
{
    int flags = 0;
    switch (mode ? mode[0] : 'r') {
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        flags = O_RDONLY;
        break;
    }
    for (const char* c = mode ? mode + 1 : ""; *c; ++c) {
        if (*c == '+') {
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        } else if (*c == 'x') {
            flags |= O_EXCL;
        } else if (*c == 'e') {
            flags |= O_CLOEXEC;
        }
    }
    return flags;
}

// A descriptor closed when it goes.
class Held {
public:
    explicit Held(int descriptor = -1) : descriptor_(descriptor) {}
    ~Held()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    int release()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    void reset(int descriptor)
    {
        Held old(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_;
};

// What "/proc/self/fd/N" names: the file a descriptor opened with O_PATH stands for, for the
// calls that take no descriptor of that kind (chmod, access) but must act on that very file.
std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

std::string Joined(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined;
}

// A device path beneath the device root: the root held open, and the path relative to it.
struct Beneath {
    std::shared_ptr<const DeviceRootFolder> root;
    std::string relative;  // no leading "/"; "." for the root itself; a trailing "/" kept
};

Beneath Below(const std::string& devicePath)
{
    std::string normal = NormalisePath(devicePath);
    Beneath beneath{HoldDeviceRoot(), normal.size() > 1 ? normal.substr(1) : std::string(".")};
    if (beneath.relative == "/") {
        beneath.relative = ".";
    }
    return beneath;
}

// The device path a link's target names when the target is absolute: links made on the host
// store the host path of a device path (MapPath), and the device's own store the device path.
std::string DeviceTarget(const std::string& target, const std::string& root)
{
    if (target.compare(0, root.size(), root) == 0 && (target.size() == root.size() || target[root.size()] == '/')) {
        return target.size() == root.size() ? std::string("/") : target.substr(root.size());
    }
    return target;
}

constexpr int kMostLinks = 40;  // as the kernel's own limit: more is a loop

// Resolves the relative path beneath the root the way the device resolves a path from its "/":
// every symbolic link on the way is followed (the last part only when followLast), an absolute
// target counts from the device's "/", and ".." never climbs above it. The result is relative
// to the root and names no link but, when !followLast, the last part; below a part that is not
// there the rest stays as it is, for the call to fail on. False with errno set (ELOOP, or what
// a look-up gave other than ENOENT).
bool Resolve(const Beneath& beneath, bool followLast, std::string& resolved)
{
    const int root = beneath.root->Descriptor();
    const bool trailingSlash = !beneath.relative.empty() && beneath.relative.back() == '/';
    std::vector<std::string> done;
    std::vector<std::string> rest = PathParts(beneath.relative);
    std::reverse(rest.begin(), rest.end());  // the next part at the back
    int links = 0;
    while (!rest.empty()) {
        std::string part = rest.back();
        rest.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!done.empty()) {
                done.pop_back();
            }
            continue;
        }
        const bool last = rest.empty();
        done.push_back(part);
        if (last && !followLast && !trailingSlash) {
            break;
        }
        struct stat info;
        if (::fstatat(root, Joined(done).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
                done.push_back(*it);
            }
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            continue;
        }
        if (++links > kMostLinks) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + PATH_MAX + 1);
        const ssize_t length = ::readlinkat(root, Joined(done).c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            return false;
        }
        std::string text(target.data(), static_cast<size_t>(length));
        done.pop_back();
        if (!text.empty() && text[0] == '/') {
            text = DeviceTarget(text, beneath.root->Path());
            done.clear();
        }
        std::vector<std::string> through = PathParts(text);
        for (auto it = through.rbegin(); it != through.rend(); ++it) {
            rest.push_back(*it);
        }
    }
    resolved = done.empty() ? std::string(".") : Joined(done);
    if (trailingSlash) {
        resolved += "/";
    }
    return true;
}

#if defined(__linux__) && defined(SYS_openat2)
std::atomic<bool> kernelResolves{true};  // false once the kernel turned openat2 down (qemu-user)

// openat2 that refuses every link on the way: where there is none (the common case) the kernel
// gives what Resolve would, in one call.
int OpenWithoutLinks(int root, const std::string& relative, int flags, mode_t mode)
{
    if (!kernelResolves.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS;
    const long descriptor = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (descriptor < 0 && errno == ENOSYS) {
        kernelResolves.store(false, std::memory_order_relaxed);
    }
    return static_cast<int>(descriptor);
}
#endif

// open(2) of a device path resolved beneath the device root (O_NOFOLLOW: the last part is not
// followed).
int OpenBeneath(const std::string& devicePath, int flags, mode_t mode)
{
    if (PathRefused(devicePath)) {
        return -1;
    }
#ifdef __QNX__
    return ::open(devicePath.c_str(), flags, mode);
#else
    const Beneath beneath = Below(devicePath);
    const int root = beneath.root->Descriptor();
    if (root < 0) {
        errno = ENOENT;
        return -1;
    }
#if defined(__linux__) && defined(SYS_openat2)
    const int direct = OpenWithoutLinks(root, beneath.relative, flags, mode);
    if (direct >= 0 || (errno != ELOOP && errno != ENOSYS && errno != EAGAIN && errno != EXDEV)) {
        return direct;
    }
#endif
    std::string resolved;
    if (!Resolve(beneath, (flags & O_NOFOLLOW) == 0, resolved)) {
        return -1;
    }
    // Resolved, the last part is no link, unless one was put there meanwhile: that one is not
    // followed either.
    return ::openat(root, resolved.c_str(), flags | O_NOFOLLOW, mode);
#endif
}

#ifdef O_PATH
constexpr int kLookFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kLookFlags = O_RDONLY | O_CLOEXEC;
#endif

// Whether the entry at the name in the folder is a symbolic link (for telling a refused link from
// another ENOTDIR).
bool IsLinkAt(int folder, const char* name)
{
    struct stat info;
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// openat(2) of the relative path beneath the folder one part at a time, never following a link:
// what openat2 with RESOLVE_NO_SYMLINKS does, where the kernel has none.
int OpenPartByPart(int root, const std::string& relative, int flags, mode_t mode)
{
    std::vector<std::string> parts;
    for (const std::string& part : PathParts(relative)) {
        if (part != ".") {
            parts.push_back(part);
        }
    }
    if (parts.empty()) {
        return ::openat(root, ".", flags, mode);
    }
    Held folder;
    int at = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at, parts[i].c_str(), kLookFlags | O_DIRECTORY | O_NOFOLLOW, 0);
        if (next < 0) {
            if (errno == ENOTDIR && IsLinkAt(at, parts[i].c_str())) {
                errno = ELOOP;
            }
            return -1;
        }
        folder.reset(next);
        at = next;
    }
    const char* last = parts.back().c_str();
    const bool linkItself = (flags & O_NOFOLLOW) != 0;
    const int descriptor = ::openat(at, last, flags | O_NOFOLLOW, mode);
    if (descriptor < 0) {
        if (errno == ENOTDIR && IsLinkAt(at, last)) {
            errno = ELOOP;
        }
        return -1;
    }
#ifdef O_PATH
    struct stat info;
    if (!linkItself && (flags & O_PATH) != 0 && ::fstat(descriptor, &info) == 0 && S_ISLNK(info.st_mode)) {
        ::close(descriptor);  // O_PATH opened the link itself
        errno = ELOOP;
        return -1;
    }
#else
    (void)linkItself;
#endif
    return descriptor;
}

// The folder an entry lies in, open and resolved beneath the device root, and the entry's own
// name in it (its last part, not followed; a trailing "/" kept). The *at calls act on the entry
// through it, so no link on the way leads them outside the device root.
struct Entry {
    Held folder;
    std::string name;
    bool ok = false;
};

void EntryOf(const std::string& devicePath, Entry& entry)
{
    if (PathRefused(devicePath)) {
        return;
    }
#ifdef __QNX__
    entry.folder.reset(AT_FDCWD);
    entry.name = devicePath;
    entry.ok = true;
#else
    const std::string normal = NormalisePath(devicePath);
    const bool trailingSlash = normal.size() > 1 && normal.back() == '/';
    const std::string path = trailingSlash ? normal.substr(0, normal.size() - 1) : normal;
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    entry.name = path == "/" ? std::string(".") : path.substr(slash + 1) + (trailingSlash ? "/" : "");
    const int descriptor = OpenBeneath(folder, kLookFlags | O_DIRECTORY, 0);
    entry.folder.reset(descriptor);
    entry.ok = descriptor >= 0;
#endif
}

}  // namespace

namespace {

// The host path of a device path, resolved beneath the device root (Resolve); empty when it
// does not resolve.
std::string ResolvedHost(const std::string& devicePath, bool followLast)
{
#ifdef __QNX__
    (void)followLast;
    return devicePath;
#else
    if (devicePath.empty()) {
        return devicePath;
    }
    const Beneath beneath = Below(devicePath);
    std::string resolved;
    if (!Resolve(beneath, followLast, resolved)) {
        return std::string();
    }
    const std::string& root = beneath.root->Path();
    const std::string prefix = root == "/" ? root : root + "/";
    return resolved == "." ? prefix : prefix + resolved;
#endif
}

}  // namespace

std::string HostPath(const std::string& devicePath) { return ResolvedHost(devicePath, true); }

std::string HostPathOfEntry(const std::string& devicePath) { return ResolvedHost(devicePath, false); }

int Open(const std::string& devicePath, int flags, mode_t mode)
{
    if (OpensForWriting(flags) && Refused(Operation::Create, devicePath)) {
        return -1;
    }
    const int descriptor = OpenBeneath(devicePath, flags, mode);
    if (FileFaults::HookSet()) {
        FileFaults::Opened(descriptor, Normalised(devicePath));
    }
    RemovableMedia::Opened(descriptor, devicePath);
    return descriptor;
}

const char* KindName(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "a file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "no file";
}

namespace {

// The line that says a path was refused for what stands there, and the errno it fails with.
int RefuseKind(const std::string& devicePath, mode_t mode)
{
    std::printf("%s is %s, not a file: not opened\n", PrintableText(Normalised(devicePath)).c_str(), KindName(mode));
    std::fflush(stdout);
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// How OpenRegularUncut opens: through Open, which the fault hook and the stick's watch are told
// of, or beneath the root alone (for a stream, which fclose closes).
enum class Opener { Seam, Plain };

// Closes a descriptor the open is giving up on, keeping the errno that made it give up.
void CloseOpened(Opener opener, int descriptor)
{
    const int error = errno;
    if (opener == Opener::Seam) {
        Close(descriptor);
    } else {
        ::close(descriptor);
    }
    errno = error;
}

// OpenRegular, with what fstat told of the file opened. O_TRUNC is the caller's to apply: the
// file is opened without it, so that a caller can look at the file before anything is cut.
int OpenRegularUncut(const std::string& devicePath, int flags, mode_t mode, struct stat& info,
                     Opener opener = Opener::Seam, bool* notRegular = nullptr)
{
    if (notRegular) {
        *notRegular = false;
    }
    const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK;
    int descriptor;
    do {
        descriptor = opener == Opener::Seam ? Open(devicePath, openFlags, mode) : OpenBeneath(devicePath, openFlags, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // A FIFO without a reader (ENXIO), a folder opened to write (EISDIR), a socket: the open
        // fails on what stands there, which the line names.
        const int error = errno;
        if ((error == ENXIO || error == EISDIR || error == ENODEV || error == EOPNOTSUPP) &&
            Lstat(devicePath, info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            errno = RefuseKind(devicePath, info.st_mode);
            if (notRegular) {
                *notRegular = true;
            }
        } else {
            errno = error;
        }
        return -1;
    }
    if (::fstat(descriptor, &info) != 0) {
        CloseOpened(opener, descriptor);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        CloseOpened(opener, descriptor);
        errno = RefuseKind(devicePath, info.st_mode);
        if (notRegular) {
            *notRegular = true;
        }
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(descriptor, F_GETFL);
        if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
            CloseOpened(opener, descriptor);
            return -1;
        }
    }
    return descriptor;
}

// O_TRUNC, applied after the open (write-side, as the open's own would have been).
bool Cut(int descriptor, int flags, Opener opener = Opener::Seam)
{
    if ((flags & O_TRUNC) == 0) {
        return true;
    }
    int result;
    do {
        result = ::ftruncate(descriptor, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        CloseOpened(opener, descriptor);
        return false;
    }
    return true;
}

}  // namespace

int OpenRegular(const std::string& devicePath, int flags, mode_t mode)
{
    return OpenRegular(devicePath, flags, mode, nullptr, nullptr);
}

int OpenRegular(const std::string& devicePath, int flags, mode_t mode, struct stat* info, bool* notRegular)
{
    struct stat opened;
    const int descriptor = OpenRegularUncut(devicePath, flags, mode, opened, Opener::Seam, notRegular);
    if (descriptor < 0 || !Cut(descriptor, flags)) {
        return -1;
    }
    if (info) {
        *info = opened;
    }
    return descriptor;
}

int OpenOwnFile(const std::string& devicePath, int flags, mode_t mode)
{
    struct stat info;
    int descriptor = OpenRegularUncut(devicePath, flags | O_NOFOLLOW, mode, info);
    if (descriptor < 0 && errno == ELOOP && Lstat(devicePath, info) == 0 && S_ISLNK(info.st_mode)) {
        if (Unlink(devicePath) != 0) {
            return -1;
        }
        std::printf("%s was a symbolic link: removed, and the file made in its place\n",
                    PrintableText(Normalised(devicePath)).c_str());
        std::fflush(stdout);
        descriptor = OpenRegularUncut(devicePath, flags | O_NOFOLLOW, mode, info);
    }
    if (descriptor >= 0 && OpensForWriting(flags) && info.st_nlink > 1) {
        // The file is shared with another name (perhaps one outside the program's reach): what
        // the program writes goes into a file of its own.
        Close(descriptor);
        if (Unlink(devicePath) != 0) {
            return -1;
        }
        std::printf("%s had %u links: removed, and a fresh file made in its place\n",
                    PrintableText(Normalised(devicePath)).c_str(), static_cast<unsigned>(info.st_nlink));
        std::fflush(stdout);
        descriptor = OpenRegularUncut(devicePath, flags | O_NOFOLLOW | O_CREAT | O_EXCL, mode, info);
    }
    return descriptor >= 0 && Cut(descriptor, flags) ? descriptor : -1;
}

int OpenWithoutLinks(const std::string& devicePath, int flags, mode_t mode)
{
    if (OpensForWriting(flags) && Refused(Operation::Create, devicePath)) {
        return -1;
    }
    if (PathRefused(devicePath)) {
        return -1;
    }
#ifdef __QNX__
    const Held root(::open("/", kLookFlags | O_DIRECTORY));
    const std::string relative = NormalisePath(devicePath);
#else
    const Beneath beneath = Below(devicePath);
    const int rootDescriptor = beneath.root->Descriptor();
    if (rootDescriptor < 0) {
        errno = ENOENT;
        return -1;
    }
    const std::string& relative = beneath.relative;
#endif
    int descriptor = -1;
#if defined(__linux__) && defined(SYS_openat2)
    descriptor = OpenWithoutLinks(rootDescriptor, relative, flags, mode);
    if (descriptor < 0 && errno != ENOSYS && errno != EAGAIN && errno != EXDEV) {
        return -1;
    }
#endif
    if (descriptor < 0) {
#ifdef __QNX__
        descriptor = OpenPartByPart(root.get(), relative, flags, mode);
#else
        descriptor = OpenPartByPart(rootDescriptor, relative, flags, mode);
#endif
    }
    if (FileFaults::HookSet()) {
        FileFaults::Opened(descriptor, Normalised(devicePath));
    }
    RemovableMedia::Opened(descriptor, devicePath);
    return descriptor;
}

std::FILE* OpenStream(const std::string& devicePath, const char* mode)
{
    if (StreamWrites(mode) && Refused(Operation::Create, devicePath)) {
        return nullptr;
    }
    // A stream is a file's: the open never waits on a FIFO or a device, and refuses them.
    const int flags = StreamFlags(mode);
    struct stat info;
    Held file(OpenRegularUncut(devicePath, flags, 0666, info, Opener::Plain));
    if (!file || !Cut(file.get(), flags, Opener::Plain)) {
        file.release();  // closed by Cut when it failed
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file.get(), mode);
    if (stream) {
        file.release();  // the stream's now
    }
    return stream;
}

namespace {

// Whether a write-side call on the descriptor fails before it is made: its stick is gone, or the
// fault hook fails it (errno then set).
bool DescriptorCallRefused(Operation operation, int descriptor)
{
    return DescriptorRefused(descriptor) ||
           (FileFaults::HookSet() && Admit(operation, FileFaults::PathOf(descriptor)) != 0);
}

}  // namespace

ssize_t Write(int descriptor, const void* data, size_t length)
{
    if (DescriptorCallRefused(Operation::Write, descriptor)) {
        return -1;
    }
    return ::write(descriptor, data, length);
}

ssize_t WriteAt(int descriptor, const void* data, size_t length, off_t offset)
{
    if (DescriptorCallRefused(Operation::Write, descriptor)) {
        return -1;
    }
    return ::pwrite(descriptor, data, length, offset);
}

int ChangeModeOf(int descriptor, mode_t mode)
{
    if (DescriptorCallRefused(Operation::ChangeMode, descriptor)) {
        return -1;
    }
    return ::fchmod(descriptor, mode);
}

int SetTimesOf(int descriptor, const struct timespec times[2])
{
    if (DescriptorCallRefused(Operation::SetTimes, descriptor)) {
        return -1;
    }
    return ::futimens(descriptor, times);
}

ssize_t Read(int descriptor, void* data, size_t length)
{
    if (DescriptorRefused(descriptor)) {
        return -1;
    }
    return ::read(descriptor, data, length);
}

off_t Seek(int descriptor, off_t offset, int whence)
{
    if (DescriptorRefused(descriptor)) {
        return -1;
    }
    return ::lseek(descriptor, offset, whence);
}

size_t WriteAll(int descriptor, const void* data, size_t length)
{
    return WriteAllWith(Write, descriptor, data, length);
}

namespace {

// fsync(2) of a file or of a folder, the hook told which.
int FsyncAs(Operation kind, int descriptor)
{
    return DescriptorCallRefused(kind, descriptor) ? -1 : ::fsync(descriptor);
}

}  // namespace

int Sync(int descriptor) { return FsyncAs(Operation::SyncFile, descriptor); }

int SyncFolder(int descriptor) { return FsyncAs(Operation::SyncFolder, descriptor); }

int SyncFileSystem(int descriptor)
{
    if (DescriptorCallRefused(Operation::SyncFileSystem, descriptor)) {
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
    RemovableMedia::Closed(descriptor);
    const int result = ::close(descriptor);
    if (refused != 0) {
        errno = refused;
        return -1;
    }
    return result;
}

int Stat(const std::string& devicePath, struct stat& info)
{
    const Held file(OpenBeneath(devicePath, kLookFlags, 0));
    return file ? ::fstat(file.get(), &info) : -1;
}

int Lstat(const std::string& devicePath, struct stat& info)
{
    const std::string normal = Normalised(devicePath);
    if (normal.size() > 1 && normal.back() == '/') {
        return Stat(devicePath, info);  // "link/" is what the link leads to, as lstat takes it
    }
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) : -1;
}

int Access(const std::string& devicePath, int mode)
{
#ifdef __QNX__
    return ::access(devicePath.c_str(), mode);
#else
    const Held file(OpenBeneath(devicePath, kLookFlags, 0));
    return file ? ::access(DescriptorPath(file.get()).c_str(), mode) : -1;
#endif
}

ssize_t ReadLink(const std::string& devicePath, char* buffer, size_t size)
{
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::readlinkat(entry.folder.get(), entry.name.c_str(), buffer, size) : -1;
}

DIR* OpenFolder(const std::string& devicePath)
{
    Held folder(OpenBeneath(devicePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder) {
        return nullptr;
    }
    DIR* listing = ::fdopendir(folder.get());
    if (listing) {
        folder.release();  // the listing's now
    }
    return listing;
}

std::string ResolvedHostPath(const std::string& devicePath)
{
#ifdef __QNX__
    char buffer[PATH_MAX];
    return ::realpath(devicePath.c_str(), buffer) ? std::string(buffer) : std::string();
#else
    // Only what stands resolves, as with realpath.
    const Held file(OpenBeneath(devicePath, kLookFlags, 0));
    return file ? HostPath(devicePath) : std::string();
#endif
}

int Unlink(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::unlinkat(entry.folder.get(), entry.name.c_str(), 0) : -1;
}

int Remove(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    Entry entry;
    EntryOf(devicePath, entry);
    if (!entry.ok) {
        return -1;
    }
    // As remove(3): a file or link, else an empty folder.
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0) {
        return 0;
    }
    if (errno != EISDIR && errno != EPERM) {
        return -1;
    }
    const int unlinkError = errno;
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) == 0) {
        return 0;
    }
    if (errno == ENOTDIR) {
        errno = unlinkError;
    }
    return -1;
}

int Rename(const std::string& from, const std::string& to)
{
    if (Refused(Operation::Rename, to)) {
        return -1;
    }
    Entry source;
    Entry target;
    EntryOf(from, source);
    if (!source.ok) {
        return -1;
    }
    EntryOf(to, target);
    return target.ok ? ::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str())
                     : -1;
}

int MakeFolder(const std::string& devicePath, mode_t mode)
{
    if (Refused(Operation::MakeFolder, devicePath)) {
        return -1;
    }
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::mkdirat(entry.folder.get(), entry.name.c_str(), mode) : -1;
}

int RemoveFolder(const std::string& devicePath)
{
    if (Refused(Operation::Remove, devicePath)) {
        return -1;
    }
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) : -1;
}

int ChangeMode(const std::string& devicePath, mode_t mode)
{
    if (Refused(Operation::ChangeMode, devicePath)) {
        return -1;
    }
#ifdef __QNX__
    return ::chmod(devicePath.c_str(), mode);
#else
    const Held file(OpenBeneath(devicePath, kLookFlags, 0));
    return file ? ::chmod(DescriptorPath(file.get()).c_str(), mode) : -1;
#endif
}

int ChangeModeOfEntry(const std::string& devicePath, mode_t mode)
{
    if (Refused(Operation::ChangeMode, devicePath)) {
        return -1;
    }
#ifdef __QNX__
    struct stat info;
    if (::lstat(devicePath.c_str(), &info) != 0) {
        return -1;
    }
    return S_ISLNK(info.st_mode) ? 0 : ::chmod(devicePath.c_str(), mode);
#else
    const Held file(OpenBeneath(devicePath, kLookFlags | O_NOFOLLOW, 0));
    struct stat info;
    if (!file || ::fstat(file.get(), &info) != 0) {
        return -1;
    }
    return S_ISLNK(info.st_mode) ? 0 : ::chmod(DescriptorPath(file.get()).c_str(), mode);
#endif
}

int Truncate(const std::string& devicePath, off_t length)
{
    if (Refused(Operation::Write, devicePath)) {
        return -1;
    }
    const Held file(OpenBeneath(devicePath, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0));
    return file ? ::ftruncate(file.get(), length) : -1;
}

int Link(const std::string& target, const std::string& devicePath)
{
    if (Refused(Operation::Link, devicePath)) {
        return -1;
    }
    Entry entry;
    EntryOf(devicePath, entry);
    return entry.ok ? ::symlinkat(target.c_str(), entry.folder.get(), entry.name.c_str()) : -1;
}

int HardLink(const std::string& existing, const std::string& devicePath)
{
    if (Refused(Operation::Link, devicePath)) {
        return -1;
    }
    Entry source;
    Entry entry;
    EntryOf(existing, source);
    if (!source.ok) {
        return -1;
    }
    EntryOf(devicePath, entry);
    return entry.ok ? ::linkat(source.folder.get(), source.name.c_str(), entry.folder.get(), entry.name.c_str(), 0)
                    : -1;
}

int FreeSpace(const std::string& devicePath, uint64_t& bytes)
{
    const Held file(OpenBeneath(devicePath, kLookFlags, 0));
    struct statvfs info;
    if (!file || ::fstatvfs(file.get(), &info) != 0) {
        return -1;
    }
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return 0;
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
