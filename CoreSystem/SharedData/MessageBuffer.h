#pragma once
// The process's receive buffer for application messages: every ApplicationChannel (and so every
// ApplicationManager) of the process receives into it and copies the message out. Several channels
// or threads of a process can receive at once, so msgBufferMutex is held while a message is put
// into the buffer and copied out. A receive waits in a buffer of its own and takes the lock only
// to put the arrived message here, so a channel blocked in a receive holds up no other.

#include <mutex>

namespace CoreSystem {

constexpr int kMessageBufferSize = 10240;

extern unsigned char msgBuffer[kMessageBufferSize];
extern std::mutex msgBufferMutex;

}  // namespace CoreSystem
