#include "platform/InstallResultRecord.h"

#include "platform/WriteLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace Platform {

void RecordInstallResult(int code, const std::string& text)
{
#ifdef __QNX__
    (void)code;
    (void)text;
#else
    const char* path = std::getenv("DEVICE_RESULT_FILE");
    if (!path || !*path) {
        return;
    }
    // The runner made the file; nothing is followed or waited for at its name.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return;
    }
    const std::string line = std::to_string(code) + " " + text + "\n";
    WriteAllWith(::write, descriptor, line.data(), line.size());
    ::close(descriptor);
#endif
}

}  // namespace Platform
