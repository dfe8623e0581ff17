#pragma once
// A serial port of the simulated device behind its node ("/dev/ser1", "/dev/serusb1"): the line
// settings the program makes (termios, as on Linux: B115200, CRTSCTS, PARENB and Linux's VMIN and
// VTIME indices), the non-blocking flag, flushes, and reads that wait as VMIN and VTIME say, on the
// clock seam. What sits at the other end of the line is the derived class: it takes what the port
// sends (Transmit) and hands over what it has sent back (Receive). The far side advances only
// inside these calls, from the program's own thread, so virtual time stays exact.

#include "platform/Device.h"

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Platform {

class SerialDevice : public Device {
public:
    SerialDevice();

    // The line settings as the program last set them, and whether reads are non-blocking.
    termios Attributes() const;
    bool NonBlocking() const;
    // The speed set for both directions (B0 when they differ).
    speed_t Speed() const;
    int Flushes() const;

    // ---- The calls behind the descriptor ---------------------------------------------------------
    int Open(int flags) override;
    // Non-blocking: what has arrived, or -1 with EAGAIN when nothing has. Blocking, as VMIN/VTIME
    // say: VMIN 0 and VTIME 0 returns at once (0 when nothing came); VMIN 0 and VTIME t waits up
    // to t tenths of a second for the first byte (0 on time-out); VMIN n waits for n bytes, with
    // VTIME t > 0 as the time allowed between bytes once the first has come.
    ssize_t Read(void* buffer, size_t length) override;
    ssize_t Write(const void* buffer, size_t length) override;

    // 0 or an errno.
    int GetAttributes(termios& attributes) const;
    // actions: TCSANOW, TCSADRAIN or TCSAFLUSH (pending input dropped).
    int SetAttributes(int actions, const termios& attributes);
    // queue: TCIFLUSH, TCOFLUSH or TCIOFLUSH.
    int Flush(int queue);
    int StatusFlags() const;
    void SetStatusFlags(int flags);

protected:
    // What the port sends: the far side takes up to length bytes and says how many it took (it
    // may take fewer, or fail with -1 and errno). The lock is not held.
    virtual ssize_t Transmit(const uint8_t* data, size_t length) = 0;
    // Up to length bytes the far side has sent and the port has not read yet (0 when none).
    virtual size_t Receive(uint8_t* buffer, size_t length) = 0;
    // Pending input is dropped (a flush of the input queue).
    virtual void DropInput() {}

private:
    // Moves the clock on by one polling step, waiting the real time it stands for.
    static void Pause();

    mutable std::mutex mutex_;
    termios attributes_;
    int statusFlags_ = 0;
    int flushes_ = 0;
};

// The termios and fcntl calls of the program, routed to the simulated port behind a device
// descriptor (ENOTTY for other simulated devices) and to the host for any other descriptor.
int Tcgetattr(int descriptor, termios* attributes);
int Tcsetattr(int descriptor, int actions, const termios* attributes);
int Tcflush(int descriptor, int queue);
// F_GETFL and F_SETFL (O_NONBLOCK); -1 with errno on failure.
int Fcntl(int descriptor, int command, int argument = 0);

}  // namespace Platform
