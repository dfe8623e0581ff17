/*
 * Configures the Bluetooth module's serial line through termios and offers read, write and clock
 * helpers. BluetoothOpenSerial and BluetoothSetParity work on a descriptor the caller holds. The
 * Uart functions share one handle that UartOpen sets and UartClose resets, so UartOpen must come
 * first and only one such line is served at a time.
 */
#include "bootloader/install/BluetoothSerial.h"

#include "CoreSystem/FileHandles.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace Boot {

namespace {

// The line between UartOpen and UartClose; not closed at the process's exit (after the device
// calls themselves may be gone).
CoreSystem::DeviceHandle& uart = *new CoreSystem::DeviceHandle;

// Sets both directions to 115200; every caller goes on with its other settings even when this
// fails.
int SetSpeed(termios& settings)
{
    if (cfsetispeed(&settings, B115200) != 0 || cfsetospeed(&settings, B115200) != 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int BluetoothOpenSerial(const std::string& path)
{
    int descriptor = Platform::Open(path, O_RDWR);
    if (descriptor < 0) {
        return descriptor;
    }
    termios settings;
    // When the settings cannot be read, the descriptor is still returned with the line left as it
    // was.
    if (Platform::Tcgetattr(descriptor, &settings) == 0) {
        SetSpeed(settings);
        settings.c_cflag |= CRTSCTS;
        settings.c_cflag &= ~static_cast<tcflag_t>(PARENB);
        settings.c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
        settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        // The results of both set calls are ignored, so a descriptor comes back even when the
        // settings were not taken.
        Platform::Tcsetattr(descriptor, TCSANOW, &settings);
        Platform::Tcsetattr(descriptor, TCSAFLUSH, &settings);
    }
    return descriptor;
}

int BluetoothSetParity(int descriptor, bool on)
{
    termios settings;
    if (Platform::Tcgetattr(descriptor, &settings) != 0) {
        return -1;
    }
    if (on) {
        settings.c_cflag |= PARENB;
    } else {
        settings.c_cflag &= ~static_cast<tcflag_t>(PARENB);
    }
    return Platform::Tcsetattr(descriptor, TCSAFLUSH, &settings);
}

size_t BluetoothWriteAll(int descriptor, const void* data, size_t length)
{
    return Platform::WriteAll(descriptor, data, length);
}

int UartOpen(const std::string& path)
{
    uart.reset(Platform::Open(path, O_RDWR | O_NOCTTY));
    if (!uart) {
        return -1;
    }
    const int uartDescriptor = uart.get();
    termios settings;
    if (Platform::Tcgetattr(uartDescriptor, &settings) != 0) {
        // The line stays open but unconfigured, and 0 is still returned.
        return 0;
    }
    SetSpeed(settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | HUPCL | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(INPCK | ICRNL | IXON | IXANY | IXOFF);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    std::memset(settings.c_cc, 0, sizeof settings.c_cc);
    // Reads then block until at least one byte is there, with no inter-byte timer.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    Platform::Tcsetattr(uartDescriptor, TCSAFLUSH, &settings);
    return 0;
}

void UartClose()
{
    uart.reset();
}

int UartWrite(size_t count, const void* data)
{
    return BluetoothWriteAll(uart.get(), data, count) == count ? 0 : -1;
}

int UartRead(size_t count, void* buffer, int timeoutMs)
{
    const int uartDescriptor = uart.get();
    termios settings;
    if (Platform::Tcgetattr(uartDescriptor, &settings) != 0) {
        return -1;
    }
    // Tenths of a second, as the line counts its read time; the field holds at most 255.
    settings.c_cc[VMIN] = 0;
    // For example, 250 ms gives 2, i.e. 0.2 s. Under 100 ms gives 0, so with VMIN 0 a read returns
    // at once with whatever is queued, and 30000 ms clamps to 255. These settings stay in force
    // for later reads.
    settings.c_cc[VTIME] = static_cast<cc_t>(std::clamp(timeoutMs / 100, 0, 255));
    Platform::Tcsetattr(uartDescriptor, TCSANOW, &settings);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
        ssize_t result = Platform::Read(uartDescriptor, bytes + got, count - got);
        if (result < 0) {
            return -1;
        }
        // A timed-out read returns 0 even after earlier bytes were stored, so the caller cannot
        // tell how many arrived.
        if (result == 0) {
            return 0;
        }
        got += static_cast<size_t>(result);
    }
    return static_cast<int>(count);
}

uint32_t UartMilliseconds()
{
    // Truncated to 32 bits, the value wraps about every 49.7 days.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic()).count());
}

}  // namespace Boot
