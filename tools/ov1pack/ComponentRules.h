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
// refuses, a folder for a type that takes a file's bytes, or a file that is no gzip-compressed
// archive for a type that unpacks one.
void CheckComponent(const ComponentSource& component);

// The warnings for the component (number index in the package), each without a prefix: a type
// the device passes over or does not know, or a folder whose layout its installer does not expect.
std::vector<std::string> ComponentWarnings(const ComponentSource& component, size_t index);

}  // namespace Ov1Pack
