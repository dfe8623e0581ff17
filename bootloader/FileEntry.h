#pragma once
// One install package found: the name the user sees, and the full path the install driver opens.

#include <string>

namespace Boot {

struct FileEntry {
    std::string name;  // for the update package in the base folder: "update.ov1"
    std::string path;  // device path of the package
};

}  // namespace Boot
