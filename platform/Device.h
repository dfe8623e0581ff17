#pragma once
// A simulated device behind a device node. Open, read, write and devctl of a registered node are
// routed to it; devctl follows the QNX convention: 0 or a positive errno, never -1.

#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

namespace Platform {

class Device {
public:
    virtual ~Device() = default;

    // Called for every open; 0 or an errno.
    virtual int Open(int flags) { return 0; }
    virtual void Close() {}
    // -1 with errno set on failure, as read() and write() do.
    virtual ssize_t Read(void* buffer, size_t length);
    virtual ssize_t Write(const void* buffer, size_t length);
    // devctl(fd, command, data, length, info).
    virtual int Devctl(int command, void* data, size_t length, int* info) { return ENOTTY; }
    // devctlv(): by default the send parts are gathered into one buffer, handed to Devctl and
    // the buffer's bytes are then scattered over the reply parts.
    virtual int Devctlv(int command, int sendParts, int replyParts, const iovec* send, const iovec* reply, int* info);
};

}  // namespace Platform
