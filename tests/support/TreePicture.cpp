/*
 * Walks a host folder depth-first with lstat and records every entry below it in a map keyed by
 * its path relative to that folder. Take starts the walk at the empty relative path, and TakeBelow
 * fills the one map for each level. Difference compares two such maps in path order and names the
 * first mismatch. RestoreModes applies a map's modes back onto the folder.
 */
#include "tests/support/TreePicture.h"

#include "tests/support/HostFiles.h"
#include "tests/support/ReadLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

void TakeBelow(const std::string& folder, const std::string& relative, const TreePicture::Skip& skip,
               TreePicture::Tree& tree)
{
    std::error_code error;
    // The error_code overloads mean an unreadable folder or a failed step ends only this level's
    // listing, without throwing.
    for (fs::directory_iterator it(folder + "/" + relative, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // Skip is asked before lstat and before any recursion, so nothing below a skipped folder
        // is taken.
        if (skip && skip(path)) {
            continue;
        }
        struct stat info {};
        const std::string host = folder + "/" + path;
        // An entry gone between the listing and lstat is left out of the picture.
        if (::lstat(host.c_str(), &info) != 0) {
            continue;
        }
        TreePicture::Entry entry;
        // Type bits are dropped and permission, setuid, setgid and sticky bits are kept; for
        // example, st_mode 0100644 gives 0644.
        entry.mode = info.st_mode & 07777;
        entry.links = static_cast<unsigned>(info.st_nlink);
        if (S_ISREG(info.st_mode)) {
            entry.kind = 'f';
            entry.content = ReadHostFile(host);
        } else if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            entry.content = ReadLink(host);
            // Zeroed so that only a link's target, never its own mode, can make two pictures
            // differ.
            entry.mode = 0;
        } else {
            entry.kind = 's';
        }
        tree[path] = entry;
        if (entry.kind == 'd') {
            // Because lstat does not follow links, only real folders are entered, and a link to a
            // folder stays a single 'l' entry.
            TakeBelow(folder, path, skip, tree);
        }
    }
}

}  // namespace

TreePicture::Tree TreePicture::Take(const std::string& folder, const Skip& skip)
{
    Tree tree;
    TakeBelow(folder, "", skip, tree);
    return tree;
}

std::string TreePicture::Difference(const Tree& before, const Tree& after)
{
    // Paths come in sorted map order, so a vanished or changed path is reported before any path
    // that appeared.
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

void TreePicture::RestoreModes(const std::string& folder, const Tree& tree)
{
    for (const auto& [path, entry] : tree) {
        // Links and other kinds are passed over. The return value of chmod is ignored, so an entry
        // missing now is silently skipped.
        if (entry.kind == 'f' || entry.kind == 'd') {
            ::chmod((folder + "/" + path).c_str(), entry.mode);
        }
    }
}

}  // namespace TestSupport
