#pragma once
// The transport of messages between processes: Unix sequenced-packet sockets in the abstract
// namespace, one listening socket per channel, named after the device root, the receiving pid and
// the channel id. An abstract name goes with the last descriptor of its socket, so a channel of a
// process that has ended cannot be reached. Every send makes its own connection: the message goes
// out as one packet and the reply comes back on it as one packet.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Platform {
namespace MessageSocket {

// Leads a message packet; the message's bytes follow it.
struct SendHeader {
    int32_t pid;          // the sending process
    uint32_t replyBytes;  // what the sender's reply buffer takes
};

// Leads a reply packet; the reply's bytes follow it.
struct ReplyHeader {
    int64_t status;  // MsgReply's status, or -1 for a MsgError
    int32_t error;   // MsgError's errno; 0 with MsgReply
    int32_t unused;
};

// A bound, listening, non-blocking socket for the channel of this process, or -1 with errno.
int Listen(int chid);
// A connection to the channel of the process, or -1 with errno (ESRCH when nobody listens there).
int Connect(pid_t pid, int chid);

// One message over a new connection, waiting for its reply: the reply's status with up to
// replyBytes of its data, or -1 with errno (ESRCH when the receiver or its channel went).
long Send(pid_t pid, int chid, const void* message, size_t bytes, void* reply, size_t replyBytes);

// Answers the message that came in on the connection and closes it: 0, or -1 with errno ESRCH
// when the sender is gone.
int Reply(int connection, long status, int error, const void* reply, size_t bytes);

}  // namespace MessageSocket
}  // namespace Platform
