/*
 * Replaces a host file whole by writing the bytes to a ".new" file beside it and renaming that
 * over the path, creating the parent folder first.
 */
#include "platform/simulation/HostFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Platform {

bool ReplaceHostFile(const std::string& hostPath, const void* data, size_t length)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ignored);
    const std::string fresh = hostPath + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
        out.close();
        // Checked after close, so write and flush failures both count.
        if (!out) {
            std::remove(fresh.c_str());
            return false;
        }
    }
    if (std::rename(fresh.c_str(), hostPath.c_str()) != 0) {
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace Platform
