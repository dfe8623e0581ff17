#include "tests/support/KillAtRename.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Plain storage: the rule is read inside rename(), which may run before and after any
// constructor or destructor of the test program.
char suffix[512];
bool armed = false;
bool killAfter = false;
void (*actionAfter)() = nullptr;

bool Matches(const char* name)
{
    if (!armed || !name) {
        return false;
    }
    const size_t length = std::strlen(name);
    const size_t wanted = std::strlen(suffix);
    return length >= wanted && std::strcmp(name + length - wanted, suffix) == 0;
}

}  // namespace

namespace TestSupport {

void KillAtRename(const std::string& newNameSuffix, bool afterIt)
{
    std::snprintf(suffix, sizeof suffix, "%s", newNameSuffix.c_str());
    killAfter = afterIt;
    actionAfter = nullptr;
    armed = true;
}

void RunAfterRename(const std::string& newNameSuffix, void (*action)())
{
    std::snprintf(suffix, sizeof suffix, "%s", newNameSuffix.c_str());
    killAfter = true;
    actionAfter = action;
    armed = true;
}

}  // namespace TestSupport

extern "C" int rename(const char* from, const char* to) noexcept
{
    const bool matches = Matches(to);
    if (matches && !killAfter) {
        ::kill(::getpid(), SIGKILL);
    }
    const int result = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    if (matches && actionAfter != nullptr) {
        const int error = errno;
        armed = false;
        actionAfter();
        errno = error;
    } else if (matches) {
        ::kill(::getpid(), SIGKILL);
    }
    return result;
}
