/*
 * readlink stores the target without a terminator, so the string is built from the returned
 * length; an error gives an empty string.
 */
#include "tests/support/ReadLink.h"

#include <unistd.h>

namespace TestSupport {

std::string ReadLink(const std::string& hostPath)
{
    char buffer[4096];
    ssize_t length = ::readlink(hostPath.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace TestSupport
