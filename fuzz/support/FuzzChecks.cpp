/*
 * Routes the fuzz targets' file writes through the tests' host-file writer and turns a failed
 * write into a Finding, which flushes its marked line to standard error before aborting.
 */
#include "fuzz/support/FuzzChecks.h"

#include "tests/support/HostFiles.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void WriteHostFile(const std::string& hostPath, const uint8_t* data, size_t size)
{
    WriteHostFile(hostPath, std::string(reinterpret_cast<const char*>(data), size));
}

void WriteHostFile(const std::string& hostPath, const std::string& content)
{
    if (!TestSupport::WriteHostFile(hostPath, content)) {
        Finding("cannot write " + hostPath);
    }
}

void Finding(const std::string& what)
{
    std::fprintf(stderr, "==FUZZ FINDING== %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace Fuzz
