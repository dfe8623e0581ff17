/*
 * Gives a simulated device its default answers. Read and Write fail with ENOSYS, and Devctlv is
 * carried out through the one-buffer Devctl, so a subclass that overrides only Devctl still serves
 * devctlv.
 */
#include "platform/Device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform {

ssize_t Device::Read(void*, size_t)
{
    errno = ENOSYS;
    return -1;
}

ssize_t Device::Write(const void*, size_t)
{
    errno = ENOSYS;
    return -1;
}

int Device::Devctlv(int command, int sendParts, int replyParts, const iovec* send, const iovec* reply, int* info)
{
    size_t sendSize = 0;
    size_t replySize = 0;
    for (int i = 0; i < sendParts; ++i) {
        sendSize += send[i].iov_len;
    }
    for (int i = 0; i < replyParts; ++i) {
        replySize += reply[i].iov_len;
    }
    // Sized for the larger side, so Devctl can answer with more bytes than were sent, and bytes
    // past the send parts start at zero. Example: sends of 4+4 and a reply of 16 give a 16-byte
    // buffer with bytes 8..15 zero.
    std::vector<unsigned char> buffer(std::max(sendSize, replySize));
    size_t offset = 0;
    for (int i = 0; i < sendParts; ++i) {
        // An empty part may carry a null base, which memcpy must not be handed even for zero
        // bytes.
        if (send[i].iov_len) {
            std::memcpy(buffer.data() + offset, send[i].iov_base, send[i].iov_len);
        }
        offset += send[i].iov_len;
    }
    // The reply parts are filled whatever Devctl returns.
    int result = Devctl(command, buffer.data(), buffer.size(), info);
    offset = 0;
    for (int i = 0; i < replyParts; ++i) {
        if (reply[i].iov_len) {
            std::memcpy(reply[i].iov_base, buffer.data() + offset, reply[i].iov_len);
        }
        offset += reply[i].iov_len;
    }
    return result;
}

}  // namespace Platform
