// The check that the flash file system in the base folder is usable.

#include "CoreSystem/HardwareManager.h"

#include "CoreSystem/ScopedLock.h"
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/PosixTools.h"

#include <fcntl.h>

#include <cerrno>

namespace CoreSystem {
namespace Hardware {

namespace {

constexpr int kWaitForFolderMilliseconds = 3000;
constexpr int kWaitPollMilliseconds = 100;

// Errors of a file system that is there but cannot take a new file now: full (no blocks, no
// inodes), failing (I/O errors) or short of resources. None of them is cured by a format, which
// would only wipe the operating system, the configuration and the user's data.
bool MeansFullOrFailing(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EAGAIN:
    case EINTR:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool Manager::IsFormatted() { return CheckFlash() == FlashState::Usable; }

Manager::FlashState Manager::CheckFlash(int* failure)
{
    namespace Files = Platform::DeviceFiles;
    ScopedLock lock(&formatCheckMutex);
    if (failure) {
        *failure = 0;
    }
    std::string none;
    Platform::WaitforPath(Utilities::GetAutoloadPath(none), kWaitForFolderMilliseconds, kWaitPollMilliseconds);

    // Installed software proves a usable file system.
    std::string script = "start.sh";
    if (Files::Exists(Utilities::GetAppPath(script))) {
        return FlashState::Usable;
    }

    std::string name = "formatted";
    const std::string testFile = Utilities::GetAutoloadPath(name);
    DescriptorHandle test(Files::OpenOwnFile(testFile, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!test) {
        const int error = errno;
        if (MeansFullOrFailing(error)) {
            if (failure) {
                *failure = error;
            }
            return FlashState::FullOrFailing;
        }
        return FlashState::NotFormatted;
    }
    static const char kText[] = "Format Completed\n";
    ssize_t written = Files::Write(test.get(), kText, sizeof kText - 1);
    (void)written;  // a file that stands proves the file system; its text is not read
    test.reset();

    Utilities::SyncFile(testFile.c_str());

    if (Files::Exists(testFile)) {
        Files::Unlink(testFile);
        return FlashState::Usable;
    }
    return FlashState::NotFormatted;
}

}  // namespace Hardware
}  // namespace CoreSystem
