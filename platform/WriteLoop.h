#pragma once
// The loop behind the WriteAll calls of the device descriptors (Devices.h) and of the device file
// calls (DeviceFiles.h): write until every byte went out, again after a short or interrupted
// (EINTR) write; a write that fails ends it with its errno, one that takes nothing with EIO (never
// a loop for ever on a device that takes nothing). The number of bytes written: length when all
// went out.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace Platform {

template <typename WriteCall>
size_t WriteAllWith(WriteCall write, int descriptor, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t written = write(descriptor, bytes + done, length - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            break;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

}  // namespace Platform
