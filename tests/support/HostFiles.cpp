/*
 * Reads and writes whole host files in binary mode through standard streams.
 */
#include "tests/support/HostFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace TestSupport {

std::string ReadHostFile(const std::string& hostPath)
{
    std::ifstream file(hostPath, std::ios::binary);
    std::ostringstream content;
    // When the file could not be opened, nothing is inserted and the result is empty.
    content << file.rdbuf();
    return content.str();
}

bool WriteHostFile(const std::string& hostPath, const std::string& content)
{
    std::error_code ignored;
    // Errors are ignored here; if the folder is missing, the open below fails and the result
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ignored);
    std::ofstream file(hostPath, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    // close() flushes, so a write error found there still shows in the result.
    return !file.fail();
}

}  // namespace TestSupport
