/*
 * Takes a snapshot of a folder tree as a map from relative path to kind, mode and content,
 * compares two snapshots, and puts modes back. Take walks the tree with lstat, so links are
 * recorded by their target text and never followed. Difference names the first path it finds gone,
 * changed or new, or returns an empty string when the snapshots match. RestoreModes applies the
 * recorded modes to files and folders.
 */
#include "fuzz/support/TreeWatch.h"

#include "fuzz/support/FuzzChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace Fuzz {

namespace {

void TakeBelow(const std::string& folder, const std::string& relative, const TreeWatch::Skip& skip,
               TreeWatch::Tree& tree)
{
    std::error_code error;
    // A folder that cannot be listed, or an error partway, ends this level quietly; paths that
    // vanish before lstat are skipped too.
    for (fs::directory_iterator it(folder + "/" + relative, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // skip sees the relative path, and a skipped folder is not descended into.
        if (skip && skip(path)) {
            continue;
        }
        struct stat info {};
        const std::string host = folder + "/" + path;
        if (::lstat(host.c_str(), &info) != 0) {
            continue;
        }
        TreeWatch::Entry entry;
        // 07777 keeps the permission bits together with set-user-ID, set-group-ID and sticky.
        entry.mode = info.st_mode & 07777;
        if (S_ISREG(info.st_mode)) {
            entry.kind = 'f';
            entry.content = ReadHostFile(host);
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            std::vector<char> target(4096);
            // readlink writes no terminator and at most 4096 bytes, so longer targets are cut; a
            // failure leaves the content empty.
            ssize_t length = ::readlink(host.c_str(), target.data(), target.size());
            entry.content.assign(target.data(), length > 0 ? static_cast<size_t>(length) : 0);
            entry.mode = 0;  // a link's own mode means nothing
        } else {
            entry.kind = 's';
        }
        tree[path] = entry;
        if (entry.kind == 'd') {
            TakeBelow(folder, path, skip, tree);
        }
    }
}

}  // namespace

TreeWatch::Tree TreeWatch::Take(const std::string& folder, const Skip& skip)
{
    Tree tree;
    TakeBelow(folder, "", skip, tree);
    return tree;
}

std::string TreeWatch::Difference(const Tree& before, const Tree& after)
{
    for (const auto& [path, entry] : before) {
        auto now = after.find(path);
        if (now == after.end()) {
            return path + " is gone";
        }
        if (!(now->second == entry)) {
            return path + " changed (kind " + std::string(1, entry.kind) + " to " + now->second.kind + ", mode " +
                   std::to_string(entry.mode) + " to " + std::to_string(now->second.mode) + ")";
        }
    }
    for (const auto& [path, entry] : after) {
        if (before.count(path) == 0) {
            return path + " appeared";
        }
    }
    return std::string();
}

void TreeWatch::RestoreModes(const std::string& folder, const Tree& tree)
{
    for (const auto& [path, entry] : tree) {
        // Links and other kinds are left alone, since chmod would follow a link to its target.
        if (entry.kind == 'f' || entry.kind == 'd') {
            ::chmod((folder + "/" + path).c_str(), entry.mode);
        }
    }
}

}  // namespace Fuzz
