#pragma once
// The factory reset's file steps, each kept inside its area whatever links the area holds.

#include <string>

namespace Boot {
namespace FactoryReset {

// Whether a listed path, put after the prefix as it stands (an absolute one too, so it stays
// below the prefix), names a file inside the area: no ".." step, not empty.
bool IsInsideArea(const std::string& path);

// MD5 of a file's contents, read in fixed blocks until a read comes back short; a file that
// cannot be opened hashes as empty content. False, with no digest, for anything that opens but
// is no regular file (it is opened without waiting, so a named pipe cannot hold the reset).
bool FileDigest(const std::string& devicePath, std::string& digest);

// Deletes prefix + relative, an unlisted file found under the scan root, when it lies inside the
// area: no folder from the prefix down to it may be a link. A link found as the file goes as the
// link itself.
void DeleteUnlisted(const std::string& scanRoot, const std::string& prefix, const std::string& relative);

}  // namespace FactoryReset
}  // namespace Boot
