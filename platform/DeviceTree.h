#pragma once
// Trees and chains of folders by device path, descriptor by descriptor: the walks over an
// installed tree (modes, owners, removal, syncs) and the folders the installers work in.
//
// A walk looks its tree's top up from the device's "/" through real folders only
// (DeviceFiles::OpenWithoutLinks: a symbolic link on the way fails it with ELOOP) and does not
// follow the top either; below it, each folder is opened with openat from the one it lies in,
// never through a link, and each entry is acted on through its folder with the *at calls. No
// path longer than one name is ever handed to the kernel, so no host limit on the length of a
// path limits a walk: only the device's own limit on the paths in it does. At most kOpenFolders
// folders stay open however deep the tree; deeper ones are opened again from their folder when
// the walk comes back to them.
//
// The write-side steps (Remove, ChangeMode, ChangeOwner, Sync) ask the fault hook
// (FileFaults.h) first with the entry's device path, as the path calls of DeviceFiles.h do.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Platform {
namespace DeviceTree {

constexpr int kOpenFolders = 64;

// An entry as a walk meets it.
struct Entry {
    int folder;                     // the folder it lies in, open for the *at calls
    const std::string& name;        // its name there
    const struct stat& info;        // what fstatat said of it, not following a link
    const std::string& devicePath;  // for the fault hook and for what is told
};

// 0 to go on; -1 (errno set) stops the walk.
using Visitor = std::function<int(const Entry& entry)>;

// Visits every entry of the tree at the device path, post-order (a folder after its entries,
// the top last), staying on the top's file system (an entry on another is neither visited nor
// entered) and never following a link (a link is visited as a link; at the top, too). Returns
// 0, or -1 with errno: the top not found (ENOENT; ELOOP for a link on the way to it), a folder
// that could not be read, or the first visit that gave -1.
int Walk(const std::string& devicePath, const Visitor& visit);
// Whether a walk enters a folder it meets below its top: one it does not enter is visited as it
// is met, its entries left unvisited.
using Entering = std::function<bool(const Entry& folder)>;
// Walk, entering only the folders enter gives true for (the top is always entered).
int Walk(const std::string& devicePath, const Visitor& visit, const Entering& enter);
// The entry at the device path alone, looked up as Walk looks up its top.
int Visit(const std::string& devicePath, const Visitor& visit);

// The steps on an entry a walk met.
int Remove(const Entry& entry);                                 // unlinkat; a folder once emptied
int ChangeMode(const Entry& entry, mode_t mode);                // a link is left as it is (0)
int ChangeOwner(const Entry& entry, uid_t owner, gid_t group);  // the entry itself, a link too
int Sync(const Entry& entry);  // fsync of a file or a folder; anything else is never opened (0)

// Makes every folder on the way from the device's "/" to the device path, the path's own last
// part included, a real folder where something stands: a symbolic link standing at one is
// removed and a folder made in its place, a line on standard output says so, and its device
// path is added to replaced (when given). Parts that are missing stay missing (whoever makes
// them makes real folders); a file standing at one is left for the call that needs the folder
// to fail on. 0, or -1 with errno when a link could not be replaced.
int MakeFoldersReal(const std::string& devicePath, std::vector<std::string>* replaced);

}  // namespace DeviceTree
}  // namespace Platform
