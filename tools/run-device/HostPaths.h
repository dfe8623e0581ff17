#pragma once
// Paths as the shell writes them: the folder part and the name of a path (trailing slashes
// dropped), and a path the caller gives, made absolute from the caller's folder with the folders
// that are there written plainly (".." and "." taken out as a shell's cd does).

#include <string>

namespace RunDevice {

class HostPaths {
public:
    static std::string Folder(const std::string& path);
    static std::string Name(const std::string& path);
    static std::string FromCaller(const std::string& given, const std::string& caller);
    // A regular file (through links) the caller may read.
    static bool IsReadableFile(const std::string& path);
    // The path with every link on the way resolved; empty when it is not there.
    static std::string Real(const std::string& path);
};

}  // namespace RunDevice
