#pragma once
// The host form of the platform's channels, connections and pulses, for the threads of this
// process. A channel is a queue of pulses that receiving threads block on; a connection is a
// sender's handle to a channel. Pulses are taken highest priority first, in order of sending
// within one priority.
//
// In virtual time a pulse sent to a channel that a thread serves is handed over before the send
// returns: the sender waits (a bounded real wait) until the receiving thread has taken the pulse
// and come back for the next one, or has ended. A test that moves the clock past a timer's
// expiry therefore sees the receiver's work done. In real and scaled time a send only queues.
//
// Calls return -1 with errno on failure, as the platform calls do.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Platform {

// ChannelCreate()'s flags and ConnectAttach()'s side-channel index.
constexpr int kSideChannel = 0x40000000;
// The node descriptor of this node.
constexpr uint32_t kLocalNode = 0;

// struct _pulse: 16 bytes, as the receiver gets it.
struct Pulse {
    uint16_t type;
    uint16_t subtype;
    int8_t code;
    uint8_t zero[3];
    int32_t value;
    int32_t scoid;
};
static_assert(sizeof(Pulse) == 16, "a pulse is 16 bytes");

// The sigevent of a notification by pulse: which connection, at which priority, with which code
// and value. Used by the timers; other kinds of notification (signals, threads) are not played.
enum SigevNotify : int { kSigevNone = 1, kSigevPulse = 4 };

struct SigEvent {
    int notify = kSigevNone;
    int coid = -1;
    int priority = 0;
    int code = 0;
    int value = 0;
};

// SIGEV_PULSE_INIT().
void SigevPulseInit(SigEvent& event, int coid, int priority, int code, int value);

// A new channel's id (> 0), or -1 with errno EAGAIN when no more channels may be made.
int ChannelCreate(unsigned flags);
// Wakes every receiver (their receive fails with ESRCH) and makes sends to it fail; -1 with
// errno EINVAL for an unknown channel.
int ChannelDestroy(int chid);

// Connects to a channel of this process (pid 0 or our own; node kLocalNode), or of another
// process of the device root (its pid; such a connection takes messages only). The index
// kSideChannel gives a side-channel connection id (at or above kSideChannel). -1 with errno
// ESRCH when the process or the channel is not there.
int ConnectAttach(uint32_t nd, pid_t pid, int chid, unsigned index, int flags);
// -1 with errno EINVAL for an unknown connection.
int ConnectDetach(int coid);

// Blocks until a pulse arrives on the channel and copies it (at most bytes of it) to pulse.
// 0 on a pulse; -1 with errno ESRCH when the channel does not exist or is destroyed meanwhile.
// The host fills no message info: pass null.
int MsgReceivePulse(int chid, void* pulse, size_t bytes, void* info);
// Queues a pulse with the code (-128 to 127) and value on the connection's channel; -1 with
// errno EINVAL for a code out of range, EBADF for an unknown connection, ESRCH when its channel
// is gone.
int MsgSendPulse(int coid, int priority, int code, int value);
// The same send with the event's connection, priority, code and value (a timer's expiry).
// Nothing is sent for an event that is not a pulse.
int SendEventPulse(const SigEvent& event);

// Simulated exhaustion of the channel objects: at most count channels at once (negative: no
// limit, the start value). For tests of set-up failures.
void LimitChannels(int count);
// Destroys every channel and forgets every connection and the limit. Runs with the simulation
// reset.
void ResetChannels();

}  // namespace Platform
