// The check that the flash file system in the base folder is usable.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/ScopedLock.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"
#include "platform/PosixTools.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace CoreSystem {
namespace Hardware {

namespace {

constexpr int kWaitForFolderMilliseconds = 3000;
constexpr int kWaitPollMilliseconds = 100;

}  // namespace

bool Manager::IsFormatted()
{
    ScopedLock lock(&formatCheckMutex);
    std::string none;
    Platform::WaitforPath(Utilities::GetAutoloadPath(none), kWaitForFolderMilliseconds, kWaitPollMilliseconds);

    // Installed software proves a usable file system.
    std::string script = "start.sh";
    if (Platform::DeviceFiles::Exists(Utilities::GetAppPath(script))) {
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

    if (Platform::DeviceFiles::Exists(testFile)) {
        ::unlink(host.c_str());
        return true;
    }
    return false;
}

}  // namespace Hardware
}  // namespace CoreSystem
