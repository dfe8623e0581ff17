/*
 * Simulates a serial port's termios settings and read timing, and leaves the bytes themselves to a
 * derived class's Transmit, Receive and DropInput. The settings, status flags and flush count sit
 * behind one mutex, which is released before any call into the far side. Blocking reads poll
 * Receive in kPollStep steps on the Clock, so the far side advances only during these calls. The
 * free functions route termios and fcntl calls. A descriptor that is not a device descriptor goes
 * to the host and a device one to its SerialDevice, with ENOTTY for another open device and EBADF
 * otherwise.
 */
#include "platform/SerialDevice.h"

#include "platform/Clock.h"
#include "platform/Devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace Platform {

namespace {

constexpr std::chrono::milliseconds kPollStep{1};
// A read that would block for ever (VMIN without VTIME, nobody sending) gives up after this much
// device time, so that a simulated run with a silent far side ends instead of hanging.
constexpr std::chrono::minutes kLongestBlock{10};

// Null when the descriptor has no device or has a device of another kind.
std::shared_ptr<SerialDevice> SerialOf(int descriptor)
{
    return std::dynamic_pointer_cast<SerialDevice>(DeviceOfDescriptor(descriptor));
}

}  // namespace

SerialDevice::SerialDevice()
{
    // A port as a driver starts it: 9600 baud, 8 data bits, receiver on, raw.
    std::memset(&attributes_, 0, sizeof attributes_);
    attributes_.c_cflag = CS8 | CREAD | CLOCAL;
    attributes_.c_cc[VMIN] = 1;
    attributes_.c_cc[VTIME] = 0;
    // Both directions match, so Speed reports B9600 until the program sets otherwise.
    cfsetispeed(&attributes_, B9600);
    cfsetospeed(&attributes_, B9600);
}

termios SerialDevice::Attributes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return attributes_;
}

bool SerialDevice::NonBlocking() const { return (StatusFlags() & O_NONBLOCK) != 0; }

speed_t SerialDevice::Speed() const
{
    termios attributes = Attributes();
    speed_t in = cfgetispeed(&attributes);
    // Input at B115200 with output at B9600, for example, gives B0.
    return in == cfgetospeed(&attributes) ? in : B0;
}

int SerialDevice::Flushes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
}

int SerialDevice::Open(int flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only O_NONBLOCK is kept of the open flags; F_GETFL adds O_RDWR back.
    statusFlags_ = flags & O_NONBLOCK;
    return 0;
}

void SerialDevice::Pause() { Clock::Sleep(kPollStep); }

ssize_t SerialDevice::Read(void* buffer, size_t length)
{
    if (length == 0) {
        return 0;
    }
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    termios attributes = Attributes();
    const bool nonBlocking = NonBlocking();
    const unsigned minimum = attributes.c_cc[VMIN];
    // VTIME counts tenths of a second, so VTIME 5 gives 500 ms.
    const auto interval = std::chrono::milliseconds(100 * attributes.c_cc[VTIME]);

    // What has already arrived is taken before any mode is looked at, so non-blocking reads and
    // VMIN 0 / VTIME 0 reads never wait.
    size_t got = Receive(bytes, length);
    if (nonBlocking) {
        if (got == 0) {
            errno = EAGAIN;
            return -1;
        }
        return static_cast<ssize_t>(got);
    }
    if (minimum == 0 && interval.count() == 0) {
        return static_cast<ssize_t>(got);
    }
    // VMIN above the request is cut to length: VMIN 10 with a 4-byte read waits for 4. VMIN 0 with
    // VTIME waits for one byte.
    const size_t wanted = minimum == 0 ? 1 : std::min<size_t>(minimum, length);
    const auto start = Clock::Monotonic();
    auto lastByte = start;
    while (got < wanted) {
        const auto now = Clock::Monotonic();
        // Timed from the start of the call. Here got is still 0, so a time-out returns 0.
        if (minimum == 0 && now - start >= interval) {
            return 0;
        }
        // The gap timer starts only after the first byte and is measured from the last byte. With
        // VMIN 4 and VTIME 2, two bytes followed by 200 ms of silence return 2.
        if (minimum > 0 && interval.count() > 0 && got > 0 && now - lastByte >= interval) {
            break;
        }
        // With kLongestBlock reached, partial data is returned, and an empty read fails with
        // EINTR.
        if (now - start >= kLongestBlock) {
            if (got > 0) {
                break;
            }
            errno = EINTR;
            return -1;
        }
        Pause();
        size_t more = Receive(bytes + got, length - got);
        if (more > 0) {
            got += more;
            lastByte = Clock::Monotonic();
        }
    }
    return static_cast<ssize_t>(got);
}

ssize_t SerialDevice::Write(const void* buffer, size_t length)
{
    if (length == 0) {
        return 0;
    }
    return Transmit(static_cast<const uint8_t*>(buffer), length);
}

int SerialDevice::GetAttributes(termios& attributes) const
{
    attributes = Attributes();
    return 0;
}

int SerialDevice::SetAttributes(int actions, const termios& attributes)
{
    // Any other action is refused before anything is stored.
    if (actions != TCSANOW && actions != TCSADRAIN && actions != TCSAFLUSH) {
        return EINVAL;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        attributes_ = attributes;
    }
    if (actions == TCSAFLUSH) {
        // The settings are stored first, then pending input is dropped, and this counts as one
        // flush.
        return Flush(TCIFLUSH);
    }
    return 0;
}

int SerialDevice::Flush(int queue)
{
    if (queue != TCIFLUSH && queue != TCOFLUSH && queue != TCIOFLUSH) {
        return EINVAL;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every valid flush is counted, TCOFLUSH included.
        ++flushes_;
    }
    // Output goes out at once here: only input is ever pending.
    if (queue != TCOFLUSH) {
        DropInput();
    }
    return 0;
}

int SerialDevice::StatusFlags() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return statusFlags_;
}

void SerialDevice::SetStatusFlags(int flags)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statusFlags_ = flags & O_NONBLOCK;
}

namespace {

// The call's result for a device descriptor: 0, or -1 with errno.
int Answer(int error)
{
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace

int Tcgetattr(int descriptor, termios* attributes)
{
    if (!IsDeviceDescriptor(descriptor)) {
        // A host descriptor goes straight to the host call, which sets errno itself.
        return ::tcgetattr(descriptor, attributes);
    }
    auto serial = SerialOf(descriptor);
    if (!serial) {
        return Answer(IsOpenDevice(descriptor) ? ENOTTY : EBADF);
    }
    return attributes ? Answer(serial->GetAttributes(*attributes)) : Answer(EINVAL);
}

int Tcsetattr(int descriptor, int actions, const termios* attributes)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::tcsetattr(descriptor, actions, attributes);
    }
    auto serial = SerialOf(descriptor);
    if (!serial) {
        return Answer(IsOpenDevice(descriptor) ? ENOTTY : EBADF);
    }
    return attributes ? Answer(serial->SetAttributes(actions, *attributes)) : Answer(EINVAL);
}

int Tcflush(int descriptor, int queue)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::tcflush(descriptor, queue);
    }
    auto serial = SerialOf(descriptor);
    if (!serial) {
        return Answer(IsOpenDevice(descriptor) ? ENOTTY : EBADF);
    }
    return Answer(serial->Flush(queue));
}

int Fcntl(int descriptor, int command, int argument)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::fcntl(descriptor, command, argument);
    }
    auto device = DeviceOfDescriptor(descriptor);
    if (!device) {
        return Answer(EBADF);
    }
    auto serial = std::dynamic_pointer_cast<SerialDevice>(device);
    if (command == F_GETFL) {
        // Always reports O_RDWR, plus O_NONBLOCK for a non-blocking serial port; other devices
        // report O_RDWR alone.
        return O_RDWR | (serial ? serial->StatusFlags() : 0);
    }
    if (command == F_SETFL) {
        if (serial) {
            serial->SetStatusFlags(argument);
        }
        // On a non-serial device, F_SETFL succeeds and changes nothing.
        return 0;
    }
    return Answer(EINVAL);
}

}  // namespace Platform
