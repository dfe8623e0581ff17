#include "fuzz/support/FuzzChecks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Fuzz {

void WriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ignored);
    std::ofstream file(hostPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        Finding("cannot write " + hostPath);
    }
}

void WriteHostFile(const std::string& hostPath, const std::string& content)
{
    WriteHostFile(hostPath, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

std::string ReadHostFile(const std::string& hostPath)
{
    std::ifstream file(hostPath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void Finding(const std::string& what)
{
    std::fprintf(stderr, "==FUZZ FINDING== %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace Fuzz
