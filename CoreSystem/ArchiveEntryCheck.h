#pragma once
// The checks an archive entry passes before it is written. Archive contents come from install
// packages and USB sticks, so they are outside input: an entry may create, replace or link files
// only inside the folder it is extracted into.
//
// An entry is refused when
// - its name is absolute, holds a ".." component, or names nothing below the destination;
// - it is a device node, a FIFO, a socket or of an unknown type;
// - it is a hard link whose target is absolute, holds "..", is a symbolic link or lies behind one,
//   or is not a file this extraction wrote before (as a tar member's hard link names an earlier
//   member: a hard link never reaches a file the archive did not write);
// - any folder on its way below the destination is a symbolic link (writing through a link);
// - the destination itself, or a folder on the way to it from the device's "/", is a symbolic
//   link: then every entry is refused (looked at once, when the check is made).
//
// Within one extraction the check remembers the folders it has seen to be real folders (or that
// did not exist and are made by the extraction), so each folder on the way is looked at once; an
// entry that replaces a path (anything but a folder entry) makes the check forget that path and
// every folder below it, so the next entry there is looked at afresh.
//
// Symbolic-link entries are kept; their target is read as a device path: an absolute target is
// mapped into the device root, and a relative target that climbs above the device's "/" is
// resolved as the device would (".." stops at "/") and mapped too, so on the host no link the
// archive makes points outside the device root. Writing through such a link is refused as above.

#include <set>
#include <string>
#include <vector>

namespace CoreSystem {

class ArchiveEntryCheck {
public:
    // Kinds of entry as far as the checks care.
    enum class Kind { File, Directory, SymbolicLink, HardLink, Special };

    // destinationDevice: the device folder the entry lands in, ending in "/" ("/" for the
    // device's root).
    explicit ArchiveEntryCheck(const std::string& destinationDevice);

    // Returns the empty string when the entry may be written, otherwise why it is refused.
    // linkTarget is the hard-link or symbolic-link target as stored (ignored for other kinds).
    std::string Check(const std::string& storedName, Kind kind, const std::string& linkTarget);

    // To be told of every checked entry the extraction goes on to write (written or not): the
    // entry may have replaced what stood at its path. nothingStood: the path was found empty
    // before the entry was written (or was known new).
    void Writing(const std::string& cleanName, Kind kind, bool nothingStood);

    // Whether nothing stands at the path yet: its folder did not exist before this extraction
    // and no entry of it has been written there. Such a path needs no clearing before it is
    // written.
    bool KnownNew(const std::string& cleanName) const;

    // The folders the extraction found missing on the way to its entries (the writer makes
    // them), without those that folder entries of the archive made.
    std::vector<std::string> FoldersMade() const;

    // To be told of every regular file the extraction wrote whole: hard links may name it.
    void FileWritten(const std::string& cleanName);

    // The target to give a checked symbolic link on the host (see above); unchanged when it
    // already stays inside the device root.
    std::string SymbolicLinkTarget(const std::string& storedName, const std::string& storedTarget) const;

    // The stored name with "." components, repeated and trailing slashes dropped ("a/./b/" is
    // "a/b"); empty for a name that only names the destination itself.
    static std::string Clean(const std::string& storedName);

private:
    std::string NameProblem(const std::string& name, const char* what) const;
    std::string SymbolicLinkOnTheWay(const std::string& cleanName, bool includingLast);

    std::string destinationDevice_;
    std::string destinationLink_;  // the link at or above the destination; empty when none
    // Names below the destination (cleaned): folders known to be real folders, or to be made as
    // such by the extraction; folders that did not exist when the extraction first looked; paths
    // that entries were written to.
    std::set<std::string> folders_;
    std::set<std::string> absent_;
    std::set<std::string> written_;
    std::set<std::string> filesWritten_;  // regular files written, still standing as written
};

}  // namespace CoreSystem
