#pragma once
// What ov1pack knows of component types, all taken from the installer table
// (bootloader/install/InstallerTable.h): the table and layouts that create --help shows, the
// combinations the device cannot install (refused), and the warnings for a component whose
// folder does not hold what its installer expects.

#include <cstdint>
#include <string>
#include <vector>

namespace Ov1Pack {

// A component as create is given it: --folder or --file TYPE:VERSION:DATATYPE:PATH.
struct ComponentSource {
    bool folder;
    int32_t type;
    int32_t version;
    uint32_t dataType;
    std::string path;
};

// The table of component types: what each installs, where, which data types, file or folder.
std::string ComponentTypeTable();
// For each type whose data is a folder: what the folder must hold, with an example.
std::string FolderLayouts();

// Throws UsageError for a component the device cannot install: a data type its installer
// refuses, a folder for a type that takes a file's bytes, a file that the device's own extraction
// stops on for a type that unpacks one, a folder holding what no package carries (a FIFO, a
// device node, a socket), or a file too large for a package.
void CheckComponent(const ComponentSource& component);

// What the checks see of one component, from the sources create is given or from a package.
struct ComponentData {
    int32_t type;
    int32_t version;
    uint32_t dataType;
    std::string what;  // how messages name its data: "the folder pkg", "its archive"
    // A tree's entries (names without "./" or a trailing "/"; true for a folder); an image's bytes.
    std::vector<std::pair<std::string, bool>> entries;
    std::string bytes;
    bool readable = true;  // false: its data could not be read for the checks
    // A tree's files that carry the setuid or setgid bit (names as in entries).
    std::vector<std::string> setIdEntries = std::vector<std::string>();
};

// The device paths a component installs: a tree's entries below its destination, the file an
// image is left in; empty for the others.
std::vector<std::string> InstalledPaths(const ComponentData& component);

// Reads the entries of the tar.gz archive of size bytes at offset in the host file into the tree.
// False when it cannot be read whole.
bool ReadTreeEntries(const std::string& path, uint64_t offset, uint64_t size, ComponentData& tree);

// The data of a component given to create (a tree from its folder or its tar.gz file, an image
// from its file).
ComponentData DataOfSource(const ComponentSource& component);

// The warnings for the component (number index in the package), each without a prefix: a type
// the device passes over or does not know, a tree whose layout its installer does not expect or
// that holds nothing, an image its installer refuses or that is not of its kind.
std::vector<std::string> ComponentWarnings(const ComponentData& component, size_t index);

// The warnings for the package as a whole and for each of its components: no components, a tree
// type given twice (the second removes what the first installed), a file one component installs
// that a later one (or the same one, after unpacking) removes or overwrites, as the installer
// table says what each installer removes, and each component's own warnings.
std::vector<std::string> PackageWarnings(const std::vector<ComponentData>& components);

}  // namespace Ov1Pack
