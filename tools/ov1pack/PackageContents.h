#pragma once
// "ov1pack list" and "ov1pack extract": what a package's components hold, read from a package
// that has passed the checks of "ov1pack info". A tree component is a gzip-compressed tar
// archive: list shows its entries, extract unpacks it with the device's own extraction, which
// writes nothing outside the destination folder. Any other component is an image: its bytes.

#include "bootloader/install/InstallPackageEntry.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Ov1Pack {

class PackageContents {
public:
    // One entry of a tree's archive, as the archive holds it.
    struct ArchiveItem {
        std::string name;
        unsigned mode;  // file type and permission bits
        int64_t size;
        std::string symlink;   // a symbolic link's target as stored
        std::string hardlink;  // a hard link's target, or empty
    };

    // Reads the gzip-compressed tar archive of size bytes at offset in the host file, handing
    // each entry to each in order. False with a message in error when it cannot be read whole.
    static bool ReadArchive(const std::string& path, uint64_t offset, uint64_t size,
                            const std::function<void(const ArchiveItem&)>& each, std::string& error);

    // Prints each component's line and, for a tree, one line per archive entry (mode, size,
    // name). False with a message in error when an archive cannot be read.
    static bool List(const std::string& path, const std::vector<Boot::InstallPackageEntry>& entries,
                     std::ostream& out, std::string& error);

    // Writes component index into the host folder (made when missing): a tree unpacked, any
    // other component as the file "component-N-type-T.bin". False with a message in error.
    static bool Extract(const std::string& path, const Boot::InstallPackageEntry& entry, size_t index,
                        const std::string& folder, std::ostream& out, std::string& error);

    // Whether the component's data is an archive that its installer unpacks.
    static bool IsTree(const Boot::InstallPackageEntry& entry);
};

}  // namespace Ov1Pack
