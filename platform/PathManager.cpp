/*
 * Puts the link at its mapped host path, making missing parent directories and replacing a symlink
 * already there. An absolute target is mapped into the device root, while a relative one is kept
 * and resolves from the link's directory.
 */
#include "platform/PathManager.h"

#include "platform/DeviceRoot.h"

#include <cerrno>
#include <filesystem>

namespace Platform {

int PathmgrSymlink(const std::string& target, const std::string& link)
{
    if (target.empty() || link.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::filesystem::path host = MapPath(link);
    std::error_code error;
    std::filesystem::create_directories(host.parent_path(), error);
    // Only a symlink is removed; any other file there makes create_symlink fail with its errno.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(host, error))) {
        std::filesystem::remove(host, error);
    }
    std::string hostTarget = target[0] == '/' ? MapPath(target) : target;
    std::filesystem::create_symlink(hostTarget, host, error);
    if (error) {
        errno = error.value();
        return -1;
    }
    return 0;
}

}  // namespace Platform
