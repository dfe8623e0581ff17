// powercut-fs: a FUSE file system that loses what was not synced (PowerCutFs.h).
//
//   powercut-fs BACKING MOUNTPOINT [--cut-at N] [--torn] [--kill] [--trace FILE]
//
// Every request that changes the tree or syncs it is an operation, numbered from 0 in the order
// served (one thread serves them all). With --cut-at N the power goes at operation N: the
// operation is not carried out (with --torn, an fsync of a file makes the first half of its
// pending data durable first, as a write-out the cut stopped half way), the backing folder gets
// what was durable, the process that asked is killed with --kill, and every later request fails
// with EIO. The trace file gets one line per operation ("<n> <kind> <path>"), "cut <n>" at the
// cut and "operations <count>" at the end. The program ends when the file system is unmounted.

#define FUSE_USE_VERSION 35

#include "tests/support/PowerCutFs.h"

#include <fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Everything a power cut can keep of a node besides its content: type and permission bits, owner,
// and the three times. A sync copies it whole into durableAttributes.
struct Attributes {
    mode_t mode = 0;  // type and permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    struct timespec atime {};
    struct timespec mtime {};
    struct timespec ctime {};
};

// A file, folder or symbolic link, kept in State::nodes under its inode number. Changes go to the
// working fields at once. The durable fields are set from them at creation, by an fsync of the
// node or its folder, by a syncfs, or by a torn fsync. PowerCut writes the backing folder from the
// durable fields only.
struct Node {
    Attributes attributes;
    std::string data;  // a file's bytes, a link's target
    // A folder's names and the inode each name leads to. One inode may stand under several names,
    // as hard links.
    std::map<std::string, fuse_ino_t> entries;
    // What a power cut leaves of it.
    Attributes durableAttributes;
    std::string durableData;
    // The names kept by the folder's last fsync or a syncfs. Store walks these from the root, so a
    // node reaches the backing folder only through a chain of durable names.
    std::map<std::string, fuse_ino_t> durableEntries;
    // Where it was made or last moved to, for the trace.
    fuse_ino_t parent = 0;
    std::string name;
    // Gives st_nlink for files and links; a folder's count is worked out from its subfolders
    // instead. Drop never takes it below 0.
    unsigned links = 0;  // names it has now
};

struct State {
    std::string backing;
    // The index of the operation at which the power goes. The default -1 matches no index, so no
    // cut happens before the unmount.
    long long cutAt = -1;
    bool torn = false;
    bool kill = false;
    // Null without --trace, and every trace write is then skipped.
    std::FILE* trace = nullptr;
    std::map<fuse_ino_t, Node> nodes;
    // Inodes are handed out in rising order and never reused, since removed nodes stay in nodes.
    fuse_ino_t next = FUSE_ROOT_ID + 1;
    // The number of operations counted so far, which is also the index the next one gets.
    long long operations = 0;
    // Set only by PowerCut. From then on most handlers reply EIO, and a later PowerCut does
    // nothing.
    bool cut = false;
};

State state;

// Wall-clock time, for the times the file system sets itself.
struct timespec Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool IsFolder(const Node& node) { return S_ISDIR(node.attributes.mode); }

// Builds a path from the name and parent recorded on each node, walking up to the root, which
// gives /. The depth limit of 256 ends the walk if the records ever loop, and a missing node gives
// a path starting with ?.
std::string PathOf(fuse_ino_t ino)
{
    std::string path;
    for (int depth = 0; ino != FUSE_ROOT_ID && depth < 256; ++depth) {
        auto found = state.nodes.find(ino);
        if (found == state.nodes.end()) {
            return "?" + path;
        }
        path = "/" + found->second.name + path;
        ino = found->second.parent;
    }
    return path.empty() ? "/" : path;
}

std::string PathOf(fuse_ino_t parent, const char* name)
{
    const std::string folder = PathOf(parent);
    // The root's path is /, so its children get a single slash: /name rather than //name.
    return (folder == "/" ? "" : folder) + "/" + name;
}

// ---- The medium --------------------------------------------------------------------------------

void Load(const std::string& host, fuse_ino_t ino, std::map<std::pair<dev_t, ino_t>, fuse_ino_t>& seen)
{
    // Reads one host folder into the node of inode ino, depth first. The seen map, keyed by device
    // and host inode, turns a second host name of the same file into a second entry for the same
    // node with its link count raised.
    Node& node = state.nodes[ino];
    DIR* folder = opendir(host.c_str());
    if (!folder) {
        return;
    }
    // Names are gathered and the folder closed before any recursion, so only one host folder is
    // open at a time.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(folder);
    for (const std::string& name : names) {
        const std::string path = host + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        // A known device and inode pair means a hard link on the host, unless it is a folder,
        // which gets a node of its own.
        auto known = seen.find({info.st_dev, info.st_ino});
        if (known != seen.end() && !S_ISDIR(info.st_mode)) {
            node.entries[name] = known->second;
            ++state.nodes[known->second].links;
            continue;
        }
        const fuse_ino_t child = state.next++;
        seen[{info.st_dev, info.st_ino}] = child;
        Node& made = state.nodes[child];
        made.attributes.mode = info.st_mode;
        made.attributes.uid = info.st_uid;
        made.attributes.gid = info.st_gid;
        made.attributes.atime = info.st_atim;
        made.attributes.mtime = info.st_mtim;
        made.attributes.ctime = info.st_ctim;
        made.parent = ino;
        made.name = name;
        made.links = 1;
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            made.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (S_ISLNK(info.st_mode)) {
            // A link's st_size is the length of its target, so one byte more lets readlink return
            // the whole target. A failed readlink leaves the data empty.
            std::vector<char> target(static_cast<size_t>(info.st_size) + 1);
            const ssize_t got = readlink(path.c_str(), target.data(), target.size());
            made.data.assign(target.data(), got > 0 ? static_cast<size_t>(got) : 0);
        }
        state.nodes[ino].entries[name] = child;
        if (S_ISDIR(info.st_mode)) {
            Load(path, child, seen);
        }
    }
}

// Makes everything as it stands durable. Used once at start, since the backing folder's contents
// are already on the host, and by each syncfs.
void MakeAllDurable()
{
    for (auto& [ino, node] : state.nodes) {
        node.durableAttributes = node.attributes;
        node.durableData = node.data;
        node.durableEntries = node.entries;
    }
}

// Writes the durable tree under ino into the host folder, depth first over durable entries only.
// written maps each node already written to its host path, so a later durable name of the same
// file becomes a hard link to that path.
void Store(const std::string& host, fuse_ino_t ino, std::map<fuse_ino_t, std::string>& written)
{
    const Node& node = state.nodes[ino];
    for (const auto& [name, child] : node.durableEntries) {
        const std::string path = host + "/" + name;
        const Node& made = state.nodes[child];
        const Attributes& attributes = made.durableAttributes;
        auto earlier = written.find(child);
        if (earlier != written.end()) {
            // A second durable name of a file is a hard link; of a folder (moved, and both of its
            // folders synced) nothing: a tree has no folder twice.
            if (!S_ISDIR(attributes.mode)) {
                link(earlier->second.c_str(), path.c_str());
            }
            continue;
        }
        written[child] = path;
        const struct timespec times[2] = {attributes.atime, attributes.mtime};
        if (S_ISDIR(attributes.mode)) {
            // The folder is made 0700 so its children can be written into it. Its durable mode and
            // times are set only after its children, so a read-only mode does not block them and
            // new entries do not change its times.
            mkdir(path.c_str(), 0700);
            Store(path, child, written);
        } else if (S_ISLNK(attributes.mode)) {
            // A link gets only its target and owner: the continue skips chmod and the time setting
            // below.
            symlink(made.durableData.c_str(), path.c_str());
            lchown(path.c_str(), attributes.uid, attributes.gid);
            continue;
        } else {
            // A file gets its durable data, which is empty for a file made but never synced.
            std::ofstream out(path, std::ios::binary);
            out.write(made.durableData.data(), static_cast<std::streamsize>(made.durableData.size()));
        }
        lchown(path.c_str(), attributes.uid, attributes.gid);
        chmod(path.c_str(), attributes.mode & 07777);
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// The power goes: the backing folder keeps what was durable, nothing more.
void PowerCut()
{
    // A second call, such as main's at unmount after a cut, changes nothing, so the backing folder
    // keeps what the first cut wrote.
    if (state.cut) {
        return;
    }
    state.cut = true;
    std::error_code error;
    // Clears the backing folder's contents but not the folder itself. Removal errors go to error
    // and do not stop the loop.
    for (const auto& entry : fs::directory_iterator(state.backing, error)) {
        fs::remove_all(entry.path(), error);
    }
    std::map<fuse_ino_t, std::string> written;
    // Rewrites the folder from the root's durable entries, then ::sync flushes the host's file
    // systems so the result is on disk.
    Store(state.backing, FUSE_ROOT_ID, written);
    ::sync();
}

// Counts an operation. False when the power is off, or goes now (the operation is then not
// carried out; for a file's sync, torn says whether half of it still reaches the medium).
bool Admit(fuse_req_t req, const char* kind, const std::string& path, Node* tornFile = nullptr)
{
    // After the cut no more operations are numbered; callers answer with EIO.
    if (state.cut) {
        return false;
    }
    // Only requests that passed their own checks reach Admit, so a request refused with ENOENT or
    // EEXIST gets no number.
    const long long index = state.operations++;
    if (state.trace) {
        std::fprintf(state.trace, "%lld %s %s\n", index, kind, path.c_str());
    }
    if (index != state.cutAt) {
        return true;
    }
    // The half is the current data rounded down, replacing whatever was durable before: a 7-byte
    // file keeps its first 3 bytes.
    if (tornFile && state.torn) {
        tornFile->durableData = tornFile->data.substr(0, tornFile->data.size() / 2);
    }
    if (state.trace) {
        std::fprintf(state.trace, "cut %lld\n", index);
        std::fflush(state.trace);
    }
    // The asker must not live on past the cut: whatever it does next happens without power.
    const pid_t asker = fuse_req_ctx(req)->pid;
    // A pid of 0, when none is known, or this process's own pid is never signalled.
    if (state.kill && asker > 0 && asker != getpid()) {
        ::kill(asker, SIGKILL);
    }
    PowerCut();
    return false;
}

// ---- Replies -----------------------------------------------------------------------------------

struct stat StatOf(fuse_ino_t ino, const Node& node)
{
    // Builds the attributes the kernel sees from the working fields. A folder reports size 4096
    // and 2 links plus one per subfolder, so a folder holding two folders and a file reports 4.
    // Files and links report their byte count and their link count, with blocks counted in
    // 512-byte units, rounded up.
    struct stat info {};
    info.st_ino = ino;
    info.st_mode = node.attributes.mode;
    info.st_uid = node.attributes.uid;
    info.st_gid = node.attributes.gid;
    info.st_atim = node.attributes.atime;
    info.st_mtim = node.attributes.mtime;
    info.st_ctim = node.attributes.ctime;
    info.st_size = static_cast<off_t>(node.data.size());
    info.st_blksize = 4096;
    info.st_blocks = static_cast<blkcnt_t>((node.data.size() + 511) / 512);
    if (IsFolder(node)) {
        nlink_t links = 2;
        for (const auto& entry : node.entries) {
            links += IsFolder(state.nodes[entry.second]) ? 1 : 0;
        }
        info.st_nlink = links;
        info.st_size = 4096;
    } else {
        info.st_nlink = node.links;
    }
    return info;
}

void ReplyEntry(fuse_req_t req, fuse_ino_t ino)
{
    struct fuse_entry_param entry {};
    entry.ino = ino;
    entry.attr = StatOf(ino, state.nodes[ino]);
    // Zero timeouts stop the kernel from caching the entry or its attributes, so it asks again
    // after every change and after the cut.
    entry.attr_timeout = 0;
    entry.entry_timeout = 0;
    fuse_reply_entry(req, &entry);
}

Node* Find(fuse_ino_t ino)
{
    auto found = state.nodes.find(ino);
    return found == state.nodes.end() ? nullptr : &found->second;
}

// The node a request is about; null once the request's error is replied (EIO after the cut).
Node* Served(fuse_req_t req, fuse_ino_t ino)
{
    // Replies EIO after the cut or ENOENT for an unknown inode, then returns null so the caller
    // has only to return.
    Node* node = Find(ino);
    if (state.cut || !node) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return nullptr;
    }
    return node;
}

// ---- Requests ----------------------------------------------------------------------------------

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    Node* folder = Find(parent);
    if (state.cut || !folder) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    auto found = folder->entries.find(name);
    if (found == folder->entries.end()) {
        // An entry with inode 0 tells the kernel the name does not exist, just as ENOENT would.
        struct fuse_entry_param none {};
        none.ino = 0;  // a negative entry, not kept
        fuse_reply_entry(req, &none);
        return;
    }
    ReplyEntry(req, found->second);
}

void GetAttributes(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*)
{
    Node* node = Served(req, ino);
    if (!node) {
        return;
    }
    const struct stat info = StatOf(ino, *node);
    fuse_reply_attr(req, &info, 0);
}

void SetAttributes(fuse_req_t req, fuse_ino_t ino, struct stat* attributes, int set, struct fuse_file_info*)
{
    Node* node = Find(ino);
    if (!node) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    // One trace kind per request, chosen by priority: a request that sets the size and mtime
    // together is traced as truncate.
    const char* kind = (set & FUSE_SET_ATTR_SIZE)                       ? "truncate"
                       : (set & FUSE_SET_ATTR_MODE)                     ? "chmod"
                       : (set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) ? "chown"
                                                                        : "utimens";
    if (!Admit(req, kind, PathOf(ino))) {
        fuse_reply_err(req, EIO);
        return;
    }
    const struct timespec now = Now();
    if (set & FUSE_SET_ATTR_MODE) {
        // Only the permission bits change; the type bits under S_IFMT are kept.
        node->attributes.mode = (node->attributes.mode & S_IFMT) | (attributes->st_mode & 07777);
    }
    if (set & FUSE_SET_ATTR_UID) {
        node->attributes.uid = attributes->st_uid;
    }
    if (set & FUSE_SET_ATTR_GID) {
        node->attributes.gid = attributes->st_gid;
    }
    if (set & FUSE_SET_ATTR_SIZE) {
        // Growing pads with zero bytes, and shrinking cuts the data.
        node->data.resize(static_cast<size_t>(attributes->st_size), '\0');
        node->attributes.mtime = now;
    }
    if (set & FUSE_SET_ATTR_ATIME) {
        node->attributes.atime = (set & FUSE_SET_ATTR_ATIME_NOW) ? now : attributes->st_atim;
    }
    if (set & FUSE_SET_ATTR_MTIME) {
        node->attributes.mtime = (set & FUSE_SET_ATTR_MTIME_NOW) ? now : attributes->st_mtim;
    }
    // Every admitted change sets ctime, whatever else was asked.
    node->attributes.ctime = now;
    const struct stat info = StatOf(ino, *node);
    fuse_reply_attr(req, &info, 0);
}

void ReadLink(fuse_req_t req, fuse_ino_t ino)
{
    Node* node = Find(ino);
    if (state.cut || !node || !S_ISLNK(node->attributes.mode)) {
        fuse_reply_err(req, state.cut ? EIO : EINVAL);
        return;
    }
    fuse_reply_readlink(req, node->data.c_str());
}

// Makes a node named name in the folder; 0 with the error set when it cannot be made.
fuse_ino_t Make(fuse_req_t req, const char* kind, fuse_ino_t parent, const char* name, mode_t mode,
                const std::string& data, int& error)
{
    // All checks come before Admit, so a refused make is not an operation. Once admitted, the node
    // enters only the parent's working entries, so the new name is lost at a cut unless the parent
    // folder is synced or a syncfs follows.
    Node* folder = Find(parent);
    if (!folder || !IsFolder(*folder)) {
        error = ENOTDIR;
        return 0;
    }
    // An existing name gives EEXIST, whatever kind of node it leads to.
    if (folder->entries.count(name)) {
        error = EEXIST;
        return 0;
    }
    if (!Admit(req, kind, PathOf(parent, name))) {
        error = EIO;
        return 0;
    }
    const fuse_ino_t ino = state.next++;
    Node& node = state.nodes[ino];
    const struct fuse_ctx* context = fuse_req_ctx(req);
    node.attributes.mode = mode;
    node.attributes.uid = context->uid;
    node.attributes.gid = context->gid;
    node.attributes.atime = node.attributes.mtime = node.attributes.ctime = Now();
    node.data = data;
    // What a cut leaves of a node whose name became durable: the node as made, empty.
    node.durableAttributes = node.attributes;
    // A link's target is part of it as made, so it becomes durable with its name; a file's data
    // needs an fsync of its own.
    if (S_ISLNK(mode)) {
        node.durableData = data;
    }
    node.parent = parent;
    node.name = name;
    node.links = 1;
    state.nodes[parent].entries[name] = ino;
    state.nodes[parent].attributes.mtime = state.nodes[parent].attributes.ctime = Now();
    error = 0;
    return ino;
}

void MakeNode(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t)
{
    // mknod can make only regular files; device nodes, fifos and sockets get EPERM.
    if (!S_ISREG(mode)) {
        fuse_reply_err(req, EPERM);
        return;
    }
    int error = 0;
    const fuse_ino_t ino = Make(req, "create", parent, name, mode, "", error);
    if (ino == 0) {
        fuse_reply_err(req, error);
        return;
    }
    ReplyEntry(req, ino);
}

void MakeFolder(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    int error = 0;
    const fuse_ino_t ino =
        Make(req, "mkdir", parent, name, S_IFDIR | (mode & 07777 & ~fuse_req_ctx(req)->umask), "", error);
    if (ino == 0) {
        fuse_reply_err(req, error);
        return;
    }
    ReplyEntry(req, ino);
}

void MakeLink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name)
{
    int error = 0;
    // Links are always 0777 and carry their target as their data.
    const fuse_ino_t ino = Make(req, "symlink", parent, name, S_IFLNK | 0777, target, error);
    if (ino == 0) {
        fuse_reply_err(req, error);
        return;
    }
    ReplyEntry(req, ino);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, struct fuse_file_info* file)
{
    int error = 0;
    const fuse_ino_t ino =
        Make(req, "create", parent, name, S_IFREG | (mode & 07777 & ~fuse_req_ctx(req)->umask), "", error);
    if (ino == 0) {
        fuse_reply_err(req, error);
        return;
    }
    // direct_io sends every read and write on the handle to this process rather than through the
    // page cache, so each write is an operation at the moment it is made. fh keeps the open flags
    // for Write's O_APPEND test.
    file->direct_io = 1;
    file->fh = static_cast<uint64_t>(file->flags);
    struct fuse_entry_param entry {};
    entry.ino = ino;
    entry.attr = StatOf(ino, state.nodes[ino]);
    fuse_reply_create(req, &entry, file);
}

// Takes the name out of the folder (the node stays: a durable name may still lead to it).
void Drop(fuse_ino_t parent, const std::string& name)
{
    // A name that is not there is ignored, which lets Rename drop a new name that does not exist
    // yet.
    Node& folder = state.nodes[parent];
    auto found = folder.entries.find(name);
    if (found == folder.entries.end()) {
        return;
    }
    Node& node = state.nodes[found->second];
    if (node.links > 0) {
        --node.links;
    }
    node.attributes.ctime = Now();
    folder.entries.erase(found);
    folder.attributes.mtime = folder.attributes.ctime = Now();
}

void Remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool folderWanted)
{
    Node* folder = Find(parent);
    if (state.cut || !folder) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    auto found = folder->entries.find(name);
    if (found == folder->entries.end()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const Node& node = state.nodes[found->second];
    // The kind must match the request: unlink of a folder gives EISDIR and rmdir of a file
    // ENOTDIR. A folder must be empty in the working tree, whatever its durable entries still
    // hold.
    if (IsFolder(node) != folderWanted) {
        fuse_reply_err(req, folderWanted ? ENOTDIR : EISDIR);
        return;
    }
    if (folderWanted && !node.entries.empty()) {
        fuse_reply_err(req, ENOTEMPTY);
        return;
    }
    if (!Admit(req, folderWanted ? "rmdir" : "unlink", PathOf(parent, name))) {
        fuse_reply_err(req, EIO);
        return;
    }
    Drop(parent, name);
    fuse_reply_err(req, 0);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) { Remove(req, parent, name, false); }

void RemoveFolder(fuse_req_t req, fuse_ino_t parent, const char* name) { Remove(req, parent, name, true); }

void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
            unsigned int flags)
{
    Node* from = Find(parent);
    Node* to = Find(newParent);
    if (state.cut || !from || !to) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    // RENAME_NOREPLACE is the only flag handled; RENAME_EXCHANGE or any other flag gives EINVAL.
    if (flags & ~RENAME_NOREPLACE) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    auto moving = from->entries.find(name);
    if (moving == from->entries.end()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const fuse_ino_t ino = moving->second;
    auto standing = to->entries.find(newName);
    if (standing != to->entries.end()) {
        const Node& old = state.nodes[standing->second];
        // Both names already lead to the same node: the rename succeeds, changes nothing and
        // counts no operation.
        if (standing->second == ino) {
            fuse_reply_err(req, 0);
            return;
        }
        if (flags & RENAME_NOREPLACE) {
            fuse_reply_err(req, EEXIST);
            return;
        }
        // A standing target must be of the same kind as the moving node, and if it is a folder it
        // must be empty.
        if (IsFolder(old) != IsFolder(state.nodes[ino])) {
            fuse_reply_err(req, IsFolder(old) ? EISDIR : ENOTDIR);
            return;
        }
        if (IsFolder(old) && !old.entries.empty()) {
            fuse_reply_err(req, ENOTEMPTY);
            return;
        }
    }
    if (!Admit(req, "rename", PathOf(parent, name) + " " + PathOf(newParent, newName))) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The standing name goes first, then the old name. Drop lowered the node's count for its old
    // name, so ++links restores it for the new one. The node's parent and name follow the move, so
    // later trace paths show the new place.
    Drop(newParent, newName);
    Drop(parent, name);
    Node& node = state.nodes[ino];
    ++node.links;
    node.parent = newParent;
    node.name = newName;
    state.nodes[newParent].entries[newName] = ino;
    fuse_reply_err(req, 0);
}

void HardLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName)
{
    Node* node = Find(ino);
    Node* folder = Find(newParent);
    if (state.cut || !node || !folder) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    // Folders cannot get a second name.
    if (IsFolder(*node)) {
        fuse_reply_err(req, EPERM);
        return;
    }
    if (folder->entries.count(newName)) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if (!Admit(req, "link", PathOf(newParent, newName))) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The node's recorded parent and name stay those of its earlier name, so trace paths for it
    // keep showing that path.
    folder->entries[newName] = ino;
    ++node->links;
    node->attributes.ctime = Now();
    ReplyEntry(req, ino);
}

void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* file)
{
    Node* node = Served(req, ino);
    if (!node) {
        return;
    }
    // The kernel hands a truncating open's O_TRUNC on to the file system.
    if ((file->flags & O_TRUNC) && (file->flags & O_ACCMODE) != O_RDONLY) {
        // Only an O_TRUNC open with write access truncates, and it counts as a truncate operation.
        if (!Admit(req, "truncate", PathOf(ino))) {
            fuse_reply_err(req, EIO);
            return;
        }
        node->data.clear();
        node->attributes.mtime = node->attributes.ctime = Now();
    }
    file->direct_io = 1;
    // fh keeps the open flags so Write can test O_APPEND.
    file->fh = static_cast<uint64_t>(file->flags);
    fuse_reply_open(req, file);
}

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info*)
{
    Node* node = Served(req, ino);
    if (!node) {
        return;
    }
    // An offset at or past the end gives an empty reply, which the reader takes as end of file.
    if (offset < 0 || static_cast<size_t>(offset) >= node->data.size()) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    const size_t from = static_cast<size_t>(offset);
    fuse_reply_buf(req, node->data.data() + from, std::min(size, node->data.size() - from));
}

void Write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t offset, struct fuse_file_info* file)
{
    Node* node = Find(ino);
    // An unknown inode or a negative offset gets EINVAL here, before any numbering; a write after
    // the cut gets EIO from Admit below.
    if (!node || offset < 0) {
        fuse_reply_err(req, state.cut ? EIO : EINVAL);
        return;
    }
    if (!Admit(req, "write", PathOf(ino))) {
        fuse_reply_err(req, EIO);
        return;
    }
    // With O_APPEND the write goes at the end, whatever offset the kernel passed.
    const size_t at = (file->fh & O_APPEND) ? node->data.size() : static_cast<size_t>(offset);
    // Writing past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte file make it
    // 13 bytes long, with bytes 4 to 9 zero.
    if (node->data.size() < at + size) {
        node->data.resize(at + size, '\0');
    }
    node->data.replace(at, size, data, size);
    node->attributes.mtime = node->attributes.ctime = Now();
    fuse_reply_write(req, size);
}

// A close reaches here. It is never an operation, and it fails with EIO after the cut.
void Flush(fuse_req_t req, fuse_ino_t, struct fuse_file_info*) { fuse_reply_err(req, state.cut ? EIO : 0); }

void Release(fuse_req_t req, fuse_ino_t, struct fuse_file_info*) { fuse_reply_err(req, 0); }

void SyncFile(fuse_req_t req, fuse_ino_t ino, int, struct fuse_file_info*)
{
    Node* node = Find(ino);
    if (!node) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    if (!Admit(req, "fsync", PathOf(ino), node)) {
        fuse_reply_err(req, EIO);
        return;
    }
    // An fsync makes the file's data and attributes durable but not its name; the name needs an
    // fsync of its folder.
    node->durableAttributes = node->attributes;
    node->durableData = node->data;
    fuse_reply_err(req, 0);
}

// Opening a folder is not an operation; it only checks the kind, and a non-folder gets ENOTDIR.
void OpenFolder(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* file)
{
    Node* node = Find(ino);
    if (state.cut || !node || !IsFolder(*node)) {
        fuse_reply_err(req, state.cut ? EIO : ENOTDIR);
        return;
    }
    fuse_reply_open(req, file);
}

void ReadFolder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info*)
{
    Node* node = Served(req, ino);
    if (!node) {
        return;
    }
    // Positions 0 and 1 are . and .. ; the root, whose parent is 0, lists itself as .. .
    std::vector<std::pair<std::string, fuse_ino_t>> names = {{".", ino}, {"..", node->parent ? node->parent : ino}};
    for (const auto& entry : node->entries) {
        names.push_back(entry);
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    // Each entry carries i + 1 as its offset, so the kernel's next call resumes at the entry after
    // the last one returned.
    for (size_t i = static_cast<size_t>(offset); i < names.size(); ++i) {
        struct stat info {};
        info.st_ino = names[i].second;
        info.st_mode = state.nodes[names[i].second].attributes.mode;
        const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, names[i].first.c_str(), &info,
                                              static_cast<off_t>(i + 1));
        // fuse_add_direntry returns the space an entry needs even when it does not fit. The reply
        // then ends before that entry, and the next call starts from it.
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void ReleaseFolder(fuse_req_t req, fuse_ino_t, struct fuse_file_info*) { fuse_reply_err(req, 0); }

void SyncFolder(fuse_req_t req, fuse_ino_t ino, int, struct fuse_file_info*)
{
    Node* node = Find(ino);
    if (!node) {
        fuse_reply_err(req, state.cut ? EIO : ENOENT);
        return;
    }
    if (!Admit(req, "fsync-folder", PathOf(ino))) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The folder's own attributes and its list of names become durable, but not the data of the
    // files it lists.
    node->durableAttributes = node->attributes;
    node->durableEntries = node->entries;
    fuse_reply_err(req, 0);
}

void Control(fuse_req_t req, fuse_ino_t ino, unsigned int command, void*, struct fuse_file_info*, unsigned, const void*,
             size_t, size_t)
{
    // Only kSyncFileSystemRequest is handled; any other ioctl gets ENOTTY, or EIO after the cut.
    // An admitted syncfs makes the whole working tree durable at once.
    if (command != TestSupport::PowerCut::kSyncFileSystemRequest) {
        fuse_reply_err(req, state.cut ? EIO : ENOTTY);
        return;
    }
    if (!Admit(req, "syncfs", PathOf(ino))) {
        fuse_reply_err(req, EIO);
        return;
    }
    MakeAllDurable();
    fuse_reply_ioctl(req, 0, nullptr, 0);
}

void FileSystemStatus(fuse_req_t req, fuse_ino_t)
{
    if (state.cut) {
        fuse_reply_err(req, EIO);
        return;
    }
    struct statvfs info {};
    info.f_bsize = info.f_frsize = 4096;
    // Reports a fixed 2^20 blocks of 4096 bytes and 2^20 inodes, all of them free.
    info.f_blocks = info.f_bfree = info.f_bavail = 1u << 20;
    info.f_files = info.f_ffree = info.f_favail = 1u << 20;
    info.f_namemax = 255;
    fuse_reply_statfs(req, &info);
}

void Access(fuse_req_t req, fuse_ino_t ino, int)
{
    // After the cut the answer is EIO; otherwise any existing inode passes, with no permission
    // check.
    fuse_reply_err(req, state.cut ? EIO : Find(ino) ? 0 : ENOENT);
}

int Usage()
{
    std::fprintf(stderr, "usage: powercut-fs BACKING MOUNTPOINT [--cut-at N] [--torn] [--kill] [--trace FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return Usage();
    }
    state.backing = argv[1];
    const std::string mountpoint = argv[2];
    // Options come after the two paths. An unknown option, or --cut-at or --trace without a value,
    // prints the usage text and ends with status 2.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--cut-at" && i + 1 < argc) {
            // A value with no leading digits reads as 0 by atoll.
            state.cutAt = std::atoll(argv[++i]);
        } else if (option == "--torn") {
            state.torn = true;
        } else if (option == "--kill") {
            state.kill = true;
        } else if (option == "--trace" && i + 1 < argc) {
            state.trace = std::fopen(argv[++i], "w");
        } else {
            return Usage();
        }
    }
    // The backing folder is rewritten at every cut: only a folder three levels down at least.
    std::error_code error;
    const fs::path backing = fs::canonical(state.backing, error);
    // The canonical path must have at least four components, the leading / included. So /tmp/a/b
    // passes, while /tmp/a, a home folder such as /home/user, and / itself are refused.
    if (error || std::distance(backing.begin(), backing.end()) < 4) {
        std::fprintf(stderr, "powercut-fs: %s is no folder of a test\n", state.backing.c_str());
        return 1;
    }
    state.backing = backing.string();
    struct stat root {};
    if (stat(state.backing.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
        std::fprintf(stderr, "powercut-fs: %s is no folder\n", state.backing.c_str());
        return 1;
    }
    // The root node takes the backing folder's own attributes; its parent stays 0.
    Node& top = state.nodes[FUSE_ROOT_ID];
    top.attributes.mode = root.st_mode;
    top.attributes.uid = root.st_uid;
    top.attributes.gid = root.st_gid;
    top.attributes.atime = root.st_atim;
    top.attributes.mtime = root.st_mtim;
    top.attributes.ctime = root.st_ctim;
    top.links = 1;
    std::map<std::pair<dev_t, ino_t>, fuse_ino_t> seen;
    // The backing folder's content becomes the starting tree, and all of it is made durable, since
    // it is already on the host.
    Load(state.backing, FUSE_ROOT_ID, seen);
    MakeAllDurable();

    struct fuse_lowlevel_ops operations {};
    operations.lookup = Lookup;
    operations.getattr = GetAttributes;
    operations.setattr = SetAttributes;
    operations.readlink = ReadLink;
    operations.mknod = MakeNode;
    operations.mkdir = MakeFolder;
    operations.unlink = Unlink;
    operations.rmdir = RemoveFolder;
    operations.symlink = MakeLink;
    operations.rename = Rename;
    operations.link = HardLink;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.flush = Flush;
    operations.release = Release;
    operations.fsync = SyncFile;
    operations.opendir = OpenFolder;
    operations.readdir = ReadFolder;
    operations.releasedir = ReleaseFolder;
    operations.fsyncdir = SyncFolder;
    operations.statfs = FileSystemStatus;
    operations.access = Access;
    operations.create = Create;
    operations.ioctl = Control;

    char program[] = "powercut-fs";
    // A single option string gives the mount its subtype and fsname.
    char subtype[] = "-osubtype=powercut,fsname=powercut";
    char* arguments[] = {program, subtype};
    struct fuse_args args = FUSE_ARGS_INIT(2, arguments);
    struct fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    if (!session) {
        return 1;
    }
    int result = 1;
    // The handlers let SIGHUP, SIGINT or SIGTERM end the loop, so the unmount and the final
    // PowerCut below still run.
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mountpoint.c_str()) == 0) {
            // The loop returns once the file system is unmounted or the session is told to exit.
            result = fuse_session_loop(session) == 0 ? 0 : 1;
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    // Switched off: what was not durable is gone.
    PowerCut();
    // The last trace line gives the total count, which is one more than the last index traced.
    if (state.trace) {
        std::fprintf(state.trace, "operations %lld\n", state.operations);
        std::fclose(state.trace);
    }
    return result;
}
