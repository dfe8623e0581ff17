// Checks that keep the entries of an archive inside the folder they are extracted into.

#include "CoreSystem/ArchiveEntryCheck.h"

#include "CoreSystem/FileHandles.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <vector>

namespace CoreSystem {


ArchiveEntryCheck::ArchiveEntryCheck(const std::string& destinationDevice) : destinationDevice_(destinationDevice)
{
    if (destinationDevice_.empty() || destinationDevice_.back() != '/') {
        destinationDevice_ += '/';
    }
    // Where the destination is reached through real folders only (or stops at a missing one,
    // which the writer makes as a real folder) nothing more is asked.
    const DescriptorHandle destination(
        Platform::DeviceFiles::OpenWithoutLinks(destinationDevice_, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination || errno != ELOOP) {
        return;
    }
    std::string reached;
    for (const std::string& part : Platform::PathParts(destinationDevice_)) {
        reached += "/" + part;
        struct stat info;
        if (Platform::DeviceFiles::Lstat(reached, info) == 0 && S_ISLNK(info.st_mode)) {
            destinationLink_ = reached;
            return;
        }
    }
    destinationLink_ = Platform::NormalisePath(destinationDevice_);  // one came and went meanwhile
}

std::string ArchiveEntryCheck::Clean(const std::string& storedName)
{
    std::string clean;
    for (const std::string& part : Platform::PathParts(storedName)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (!clean.empty()) {
            clean += '/';
        }
        clean += part;
    }
    return clean;
}

std::string ArchiveEntryCheck::NameProblem(const std::string& name, const char* what) const
{
    if (name.empty()) {
        return std::string("empty ") + what;
    }
    if (name[0] == '/') {
        return std::string("absolute ") + what;
    }
    for (const std::string& part : Platform::PathParts(name)) {
        if (part == "..") {
            return std::string(what) + " with a \"..\" component";
        }
    }
    return std::string();
}

std::string ArchiveEntryCheck::SymbolicLinkOnTheWay(const std::string& cleanName, bool includingLast)
{
    std::vector<std::string> parts = Platform::PathParts(cleanName);
    std::string relative;
    bool missing = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        relative += (i == 0 ? "" : "/") + parts[i];
        if (last && !includingLast) {
            break;
        }
        if (missing) {
            if (last) {
                break;  // a hard-link target that is not there
            }
            // Below a folder that is not there: the writer makes this one as a real folder too.
            absent_.insert(relative);
            folders_.insert(relative);
            continue;
        }
        if (!last && folders_.count(relative) != 0) {
            continue;
        }
        struct stat info;
        if (Platform::DeviceFiles::Lstat(destinationDevice_ + relative, info) != 0) {
            if (errno != ENOENT || last) {
                break;  // nothing further down exists yet
            }
            // The writer makes the missing folders of the entry's way as real folders.
            missing = true;
            absent_.insert(relative);
            folders_.insert(relative);
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            return destinationDevice_ + relative;
        }
        if (!S_ISDIR(info.st_mode)) {
            break;  // the disk writer refuses to make a folder of a file
        }
        if (!last) {
            folders_.insert(relative);
        }
    }
    return std::string();
}

void ArchiveEntryCheck::Writing(const std::string& cleanName, Kind kind, bool nothingStood)
{
    written_.insert(cleanName);
    filesWritten_.erase(cleanName);  // until the new entry there is written whole
    if (kind == Kind::Directory || cleanName.empty()) {
        // A folder entry leaves a real folder (or fails and leaves what stood). One that nothing
        // stood at before is a new folder: what goes into it is new too.
        if (nothingStood && !cleanName.empty()) {
            absent_.insert(cleanName);
        }
        return;
    }
    // The path and everything below it may now be something else.
    folders_.erase(cleanName);
    const std::string below = cleanName + "/";
    folders_.erase(folders_.lower_bound(below), folders_.lower_bound(cleanName + char('/' + 1)));
}

std::vector<std::string> ArchiveEntryCheck::FoldersMade() const
{
    std::vector<std::string> made;
    for (const std::string& folder : absent_) {
        if (written_.count(folder) == 0) {
            made.push_back(folder);
        }
    }
    return made;
}

bool ArchiveEntryCheck::KnownNew(const std::string& cleanName) const
{
    const std::string::size_type slash = cleanName.rfind('/');
    if (slash == std::string::npos) {
        return false;  // the destination itself was there before
    }
    return absent_.count(cleanName.substr(0, slash)) != 0 && absent_.count(cleanName) == 0 &&
           written_.count(cleanName) == 0;
}

std::string ArchiveEntryCheck::Check(const std::string& storedName, Kind kind, const std::string& linkTarget)
{
    std::string problem = NameProblem(storedName, "name");
    if (!problem.empty()) {
        return problem;
    }
    if (!destinationLink_.empty()) {
        return "written through the symbolic link " + destinationLink_;
    }
    std::string clean = Clean(storedName);
    if (clean.empty() && kind != Kind::Directory) {
        return "name of the destination folder itself";
    }
    if (kind == Kind::Special) {
        return "device node, FIFO or socket";
    }
    if (kind == Kind::HardLink) {
        problem = NameProblem(linkTarget, "hard-link target");
        if (!problem.empty()) {
            return problem;
        }
        std::string cleanTarget = Clean(linkTarget);
        if (cleanTarget.empty()) {
            return "hard link to the destination folder";
        }
        std::string through = SymbolicLinkOnTheWay(cleanTarget, true);
        if (!through.empty()) {
            return "hard-link target through the symbolic link " + through;
        }
        if (filesWritten_.count(cleanTarget) == 0) {
            return "hard-link target " + cleanTarget + " is no file this archive wrote before";
        }
    }
    std::string through = SymbolicLinkOnTheWay(clean, false);
    if (!through.empty()) {
        return "written through the symbolic link " + through;
    }
    return std::string();
}

void ArchiveEntryCheck::FileWritten(const std::string& cleanName) { filesWritten_.insert(cleanName); }

std::string ArchiveEntryCheck::SymbolicLinkTarget(const std::string& storedName, const std::string& storedTarget) const
{
    if (storedTarget.empty()) {
        return storedTarget;
    }
    if (storedTarget[0] == '/') {
        return Platform::DeviceFiles::HostPath(storedTarget);
    }
    std::string clean = Clean(storedName);
    std::string::size_type slash = clean.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : clean.substr(0, slash);
    std::string folder = Platform::NormalisePath(destinationDevice_ + parent);
    long depth = 0;
    for (const std::string& part : Platform::PathParts(folder)) {
        depth += part.empty() ? 0 : 1;
    }
    for (const std::string& part : Platform::PathParts(storedTarget)) {
        if (part == "..") {
            if (--depth < 0) {
                // Above the device's "/": the device stops there, the host must too.
                return Platform::DeviceFiles::HostPath(folder + "/" + storedTarget);
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return storedTarget;
}

}  // namespace CoreSystem
