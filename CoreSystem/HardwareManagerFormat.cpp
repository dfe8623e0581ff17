// The check that the flash file system in the base folder is usable.

#include "HardwareManager.h"

#include "ScopedLock.h"
#include "Utilities.h"
#include "platform/Clock.h"
#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace CoreSystem {
namespace Hardware {

namespace {

constexpr int kWaitForFolderMilliseconds = 3000;
constexpr int kWaitPollMilliseconds = 100;

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(Platform::MapPath(path).c_str(), &info) == 0;
}

// QNX waitfor(): waits until the path exists, for at most the given time.
bool WaitFor(const std::string& path, int milliseconds)
{
    for (int waited = 0;; waited += kWaitPollMilliseconds) {
        Platform::Clock::RunDueActions();
        if (Exists(path)) {
            return true;
        }
        if (waited >= milliseconds) {
            return false;
        }
        Platform::Clock::SleepMilliseconds(kWaitPollMilliseconds);
    }
}

}  // namespace

bool Manager::IsFormatted()
{
    ScopedLock lock(&formatCheckMutex);
    std::string none;
    WaitFor(Utilities::GetAutoloadPath(none), kWaitForFolderMilliseconds);

    // Installed software proves a usable file system.
    std::string script = "start.sh";
    if (Exists(Utilities::GetAppPath(script))) {
        return true;
    }

    std::string name = "formatted";
    const std::string testFile = Utilities::GetAutoloadPath(name);
    const std::string host = Platform::MapPath(testFile);
    int descriptor = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0) {
        return false;
    }
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (!stream) {
        ::close(descriptor);
        return false;
    }
    std::fputs("Format Completed\n", stream);
    std::fflush(stream);
    std::fclose(stream);

    Utilities::SyncFile(testFile.c_str());

    if (Exists(testFile)) {
        ::unlink(host.c_str());
        return true;
    }
    return false;
}

}  // namespace Hardware
}  // namespace CoreSystem
