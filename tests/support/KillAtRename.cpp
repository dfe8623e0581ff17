#include "tests/support/KillAtRename.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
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

namespace {

// The rule at a rename to the new name: kills before it, or makes it and then kills or acts.
int RenameUnderTheRule(const char* newName, int (*makeIt)())
{
    const bool matches = Matches(newName);
    if (matches && !killAfter) {
        ::kill(::getpid(), SIGKILL);
    }
    const int result = makeIt();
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

int RealRenameAt(int fromFolder, const char* from, int toFolder, const char* to)
{
#ifdef SYS_renameat
    return static_cast<int>(::syscall(SYS_renameat, fromFolder, from, toFolder, to));
#else
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
#endif
}

// The arguments of the rename being made, for the function that makes it.
int callFromFolder = AT_FDCWD;
int callToFolder = AT_FDCWD;
const char* callFrom = nullptr;
const char* callTo = nullptr;

int MakeTheRename() { return RealRenameAt(callFromFolder, callFrom, callToFolder, callTo); }

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    callFromFolder = callToFolder = AT_FDCWD;
    callFrom = from;
    callTo = to;
    return RenameUnderTheRule(to, MakeTheRename);
}

// The device file calls rename relative to the folders they resolved: the rule looks at the new
// name's whole path, its folder's as the descriptor names it.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    char whole[4096];
    const char* newName = to;
    if (to && to[0] != '/' && toFolder != AT_FDCWD) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", toFolder);
        const ssize_t length = ::readlink(link, whole, sizeof whole - 1);
        if (length > 0) {
            std::snprintf(whole + length, sizeof whole - static_cast<size_t>(length), "/%s", to);
            newName = whole;
        }
    }
    callFromFolder = fromFolder;
    callToFolder = toFolder;
    callFrom = from;
    callTo = to;
    return RenameUnderTheRule(newName, MakeTheRename);
}
