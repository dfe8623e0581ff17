/*
 * Names, opens and uses one abstract Unix sequenced-packet socket per channel. Listen binds the
 * channel's name for this process and Connect reaches the name of another pid. Send and Reply
 * carry one request and one answer over a fresh connection: Send writes a SendHeader plus the
 * message as one packet and blocks for one packet led by a ReplyHeader, and Reply writes that
 * packet and closes the connection. Failures that mean the other side is absent are turned into
 * ESRCH.
 */
#include "platform/MessageSocket.h"

#include "platform/DeviceRoot.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace Platform {
namespace MessageSocket {

namespace {

// The abstract name: the device root's hash keeps devices of different roots apart.
socklen_t Address(pid_t pid, int chid, sockaddr_un& address)
{
    // The hash depends only on the root's bytes, so every process with the same root computes the
    // same name and a sender finds the receiver's socket without any exchange.
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : GetDeviceRoot()) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "device-%016llx-channel-%d-%d",
                               static_cast<unsigned long long>(hash), static_cast<int>(pid), chid);
    // The length counts the family field, the leading zero byte and the name's characters but no
    // terminating zero, since an abstract name is as long as the length says; for pid 1234 and
    // channel 5 the name has 38 characters, giving offsetof plus 39.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
}

}  // namespace

int Listen(int chid)
{
    // Non-blocking, so the receiving side's accept loop stops when no connection is left waiting
    // instead of blocking there.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address;
    socklen_t length = Address(getpid(), chid, address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
        // close may change errno, so the bind or listen error is kept and restored for the caller.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int Connect(pid_t pid, int chid)
{
    // Blocking, unlike the listener, because Send waits on this socket for the reply.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address;
    socklen_t length = Address(pid, chid, address);
    int result;
    do {
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        close(fd);
        // A name with no bound socket shows up as refusal or absence, which is reported as ESRCH,
        // the errno callers take for a receiver that is gone.
        errno = (error == ECONNREFUSED || error == ENOENT) ? ESRCH : error;
        return -1;
    }
    return fd;
}

long Send(pid_t pid, int chid, const void* message, size_t bytes, void* reply, size_t replyBytes)
{
    int fd = Connect(pid, chid);
    if (fd < 0) {
        return -1;
    }
    // The header tells the receiver who sent and how many reply bytes will fit; a null message
    // sends the header alone.
    SendHeader header{static_cast<int32_t>(getpid()), static_cast<uint32_t>(replyBytes)};
    iovec out[2] = {{&header, sizeof header}, {const_cast<void*>(message), message ? bytes : 0}};
    msghdr packet{};
    packet.msg_iov = out;
    packet.msg_iovlen = 2;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE, so the failure comes back as
        // an error and is mapped to ESRCH below.
        sent = sendmsg(fd, &packet, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        int error = errno;
        close(fd);
        errno = (error == EPIPE || error == ECONNRESET || error == ENOTCONN) ? ESRCH : error;
        return -1;
    }
    ReplyHeader answer{};
    iovec in[2] = {{&answer, sizeof answer}, {reply, reply ? replyBytes : 0}};
    msghdr back{};
    back.msg_iov = in;
    back.msg_iovlen = 2;
    ssize_t received;
    do {
        // Blocks until the receiver answers or its side closes; a reply longer than the header
        // plus replyBytes is cut to what fits, since a sequenced packet is read whole or
        // truncated.
        received = recvmsg(fd, &back, 0);
    } while (received < 0 && errno == EINTR);
    close(fd);
    // End of file or a reset: the receiver, or its channel, went before it replied.
    if (received < static_cast<ssize_t>(sizeof answer)) {
        errno = ESRCH;
        return -1;
    }
    if (answer.error != 0) {
        errno = answer.error;
        return -1;
    }
    return static_cast<long>(answer.status);
}

int Reply(int connection, long status, int error, const void* reply, size_t bytes)
{
    // status and error go out as given, and the connection is closed whatever the outcome, so each
    // accepted connection carries one answer.
    ReplyHeader header{status, error, 0};
    iovec out[2] = {{&header, sizeof header}, {const_cast<void*>(reply), reply ? bytes : 0}};
    msghdr packet{};
    packet.msg_iov = out;
    packet.msg_iovlen = 2;
    ssize_t sent;
    do {
        sent = sendmsg(connection, &packet, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    close(connection);
    if (sent < 0) {
        errno = ESRCH;
        return -1;
    }
    return 0;
}

}  // namespace MessageSocket
}  // namespace Platform
