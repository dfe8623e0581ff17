#pragma once
// pathmgr_symlink(): a symbolic link in the path space. On the host both the link and its
// target are device paths, and the link points at the target's place in the device root.

#include <string>

namespace Platform {

// 0 on success, -1 with errno set. An existing link of the same name is replaced, as the path
// manager does.
int PathmgrSymlink(const std::string& target, const std::string& link);

}  // namespace Platform
