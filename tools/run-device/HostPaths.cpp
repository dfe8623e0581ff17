/*
 * Splits and rebuilds paths as text, the way dirname, basename and "cd then pwd" print them.
 * Filesystem queries use error codes, so none of them throws. FromCaller is the one that consults
 * the disk: it anchors a relative path at the caller's folder and normalizes only the parts that
 * exist as folders.
 */
#include "tools/run-device/HostPaths.h"

#include <filesystem>
#include <unistd.h>
#include <system_error>

namespace RunDevice {

namespace fs = std::filesystem;

namespace {

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so the root never becomes an empty string.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The folder as "cd FOLDER && pwd" prints it.
std::string Plain(const std::string& folder)
{
    return WithoutTrailingSlashes(fs::path(folder).lexically_normal().string());
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

std::string HostPaths::Folder(const std::string& path)
{
    // "a/b/" gives "a", "/x" gives "/", and a bare "x" gives ".".
    const std::string trimmed = WithoutTrailingSlashes(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : WithoutTrailingSlashes(trimmed.substr(0, slash));
}

std::string HostPaths::Name(const std::string& path)
{
    const std::string trimmed = WithoutTrailingSlashes(path);
    if (trimmed == "/") {
        return "/";
    }
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string HostPaths::FromCaller(const std::string& given, const std::string& caller)
{
    const std::string path = !given.empty() && given[0] == '/' ? given : caller + "/" + given;
    std::error_code error;
    // A symlinked folder is not normalized as a whole, so the result keeps the link's own name.
    if (IsFolder(path) && !fs::is_symlink(path, error)) {
        return Plain(path);
    }
    // Otherwise, when the parent is a folder, only the parent is normalized and the last name is
    // kept as written. A last name of ".." falls through to the unchanged path.
    if (IsFolder(Folder(path)) && Name(path) != "..") {
        std::string folder = Plain(Folder(path));
        // Emptied so that a file directly under the root comes out as "/name", not "//name".
        if (folder == "/") {
            folder.clear();
        }
        return folder + "/" + Name(path);
    }
    return path;
}

bool HostPaths::IsReadableFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

std::string HostPaths::Real(const std::string& path)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    // canonical fails when any part of the path is missing, and that failure shows as an empty
    // string.
    return error ? std::string() : real.string();
}

}  // namespace RunDevice
