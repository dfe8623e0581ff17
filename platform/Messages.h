#pragma once
// Message passing on the platform's channels. A channel also takes messages: MsgSend blocks until
// the receiver has replied. The sender may be another process of the same device root
// (ConnectAttach with its pid and the channel id it gave); the transport is of our own and
// vanishes with the receiving process, so a send to a process that is gone fails (ESRCH) and
// never blocks for ever. Pulses stay within one process.
//
// Channels and connections are made with the calls of Channels.h. Calls return -1 with errno on
// failure, as the platform calls do.

#include "platform/Channels.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Platform {

// The reply's status (as MsgReply gave it) with up to replyBytes of its data in reply, or -1 with
// errno: ESRCH when the receiver or its channel is gone, EBADF for an unknown connection, or the
// errno a MsgError gave.
long MsgSend(int coid, const void* message, size_t bytes, void* reply, size_t replyBytes);
// What MsgReceive tells of a message when its info is not null (info must then point to one; it is
// left as it is for a pulse).
struct MessageInfo {
    int32_t pid;        // the sending process
    int32_t chid;       // the channel it came in on
    int32_t msglen;     // bytes copied into the receive buffer
    int32_t srcmsglen;  // bytes the sender sent
    int32_t dstmsglen;  // bytes the sender's reply buffer takes
};

// Blocks until a message or a pulse arrives. A message: its receive id (> 0) with up to bytes of
// it copied; a pulse: 0 with the pulse copied; -1 with errno ETIMEDOUT when a time-out armed by
// TimerTimeout passed first, ESRCH when the channel is destroyed.
int MsgReceive(int chid, void* message, size_t bytes, void* info);
// Releases the sender of the receive id with the status and reply data. 0, or -1 with errno
// (ESRCH when the sender is gone, which is no fault of the receiver).
int MsgReply(int rcvid, long status, const void* reply, size_t bytes);
// Releases the sender with -1 and the errno.
int MsgError(int rcvid, int error);

// TimerTimeout() for the calling thread's next blocking call of the given states: only
// kTimeoutReceive (MsgReceive) is played. timeout is device time on the clock seam; 0 on success.
constexpr int kTimeoutReceive = 1 << 2;
int TimerTimeout(int clock, int flags, std::chrono::nanoseconds timeout);

}  // namespace Platform
