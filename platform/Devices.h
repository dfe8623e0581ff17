#pragma once
// The program's descriptor calls (open, read, write, devctl, close) on the host. A path
// registered with a simulated device opens that device; any other path opens the file that
// stands for it in the device root. Descriptors of simulated devices are numbered far above the
// host's own.

#include "platform/Device.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <memory>
#include <string>

namespace Platform {

class DeviceRegistry {
public:
    // Registers the device under its device path and makes the node appear in the device root.
    static void Register(const std::string& devicePath, std::shared_ptr<Device> device);
    // Removes the device and its node; descriptors still open on it fail from then on.
    static void Unregister(const std::string& devicePath);
    static std::shared_ptr<Device> Find(const std::string& devicePath);
    static void Reset();
};

constexpr int kFirstDeviceDescriptor = 1 << 24;

// Whether the descriptor is one of a simulated device's (open or not).
inline bool IsDeviceDescriptor(int descriptor) { return descriptor >= kFirstDeviceDescriptor; }
// Whether the descriptor is open on a simulated device that is still registered.
bool IsOpenDevice(int descriptor);
// The device open on the descriptor (null when none is, or it is no longer registered).
std::shared_ptr<Device> DeviceOfDescriptor(int descriptor);

int Open(const std::string& devicePath, int flags, mode_t mode = 0);
int Close(int descriptor);
ssize_t Read(int descriptor, void* buffer, size_t length);
ssize_t Write(int descriptor, const void* buffer, size_t length);
// Read() until length bytes have arrived, going on after a short read or an interrupted one (EINTR);
// end of file or a failure ends the attempt (errno then tells which failure). The number of bytes
// read: length when all arrived.
size_t ReadAll(int descriptor, void* buffer, size_t length);
// Write() until every byte went out, the same way (WriteLoop.h); a write that transfers nothing
// ends it with EIO, one that fails with its errno. The number of bytes written: length when all
// went out.
size_t WriteAll(int descriptor, const void* buffer, size_t length);
// QNX devctl(): 0 or an errno (EBADF for a descriptor that is not open).
int Devctl(int descriptor, int command, void* data, size_t length, int* info);
int Devctlv(int descriptor, int command, int sendParts, int replyParts, const iovec* send, const iovec* reply,
            int* info);

}  // namespace Platform
