/*
 * Routes the program's descriptor calls either to simulated devices or to host files under the
 * device root. devices maps normalised device paths to registered devices. Open hands out
 * descriptors from kFirstDeviceDescriptor upward and records them in openDevices as weak pointers,
 * so an open descriptor does not keep a device alive. Read, Write and Close pass a lower
 * descriptor to the host call, and Devctl answers one with EBADF or ENOTTY. For device descriptors
 * the device is looked up under devicesMutex and called outside the lock.
 */
#include "platform/Devices.h"

#include "platform/DeviceRoot.h"
#include "platform/Programs.h"
#include "platform/WriteLoop.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace Platform {

namespace {

std::mutex devicesMutex;
std::map<std::string, std::shared_ptr<Device>> devices;
std::map<int, std::weak_ptr<Device>> openDevices;
// This counter is only ever increased; Reset leaves it as it is.
int nextDescriptor = kFirstDeviceDescriptor;

std::shared_ptr<Device> DeviceOf(int descriptor)
{
    std::lock_guard<std::mutex> lock(devicesMutex);
    auto found = openDevices.find(descriptor);
    // An entry whose device has no owner left gives null, which callers turn into EBADF.
    return found == openDevices.end() ? nullptr : found->second.lock();
}

}  // namespace

bool IsOpenDevice(int descriptor) { return IsDeviceDescriptor(descriptor) && DeviceOf(descriptor) != nullptr; }

std::shared_ptr<Device> DeviceOfDescriptor(int descriptor)
{
    return IsDeviceDescriptor(descriptor) ? DeviceOf(descriptor) : nullptr;
}

void DeviceRegistry::Register(const std::string& devicePath, std::shared_ptr<Device> device)
{
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        // Devices are keyed by the normalised path, so "dev/ser1" and "/dev/./ser1" name the same
        // device. Registering a path again replaces the earlier device.
        devices[NormalisePath(devicePath)] = std::move(device);
    }
    CreateNode(devicePath);
}

void DeviceRegistry::Unregister(const std::string& devicePath)
{
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        devices.erase(NormalisePath(devicePath));
    }
    RemoveNode(devicePath);
}

std::shared_ptr<Device> DeviceRegistry::Find(const std::string& devicePath)
{
    if (devicePath.empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(devicesMutex);
    auto found = devices.find(NormalisePath(devicePath));
    return found == devices.end() ? nullptr : found->second;
}

void DeviceRegistry::Reset()
{
    std::lock_guard<std::mutex> lock(devicesMutex);
    devices.clear();
    // Clearing openDevices makes every descriptor handed out so far fail with EBADF.
    openDevices.clear();
}

int Open(const std::string& devicePath, int flags, mode_t mode)
{
    std::shared_ptr<Device> device = DeviceRegistry::Find(devicePath);
    if (!device) {
        // For a path that is not a registered device, the host file standing for it is opened, and
        // its descriptor is returned as the host gives it.
        return ::open(MapPath(devicePath).c_str(), flags, mode);
    }
    // Device::Open answers 0 or an errno, which is moved into errno here.
    int result = device->Open(flags);
    if (result != 0) {
        errno = result;
        return -1;
    }
    std::lock_guard<std::mutex> lock(devicesMutex);
    int descriptor = nextDescriptor++;
    openDevices[descriptor] = device;
    return descriptor;
}

int Close(int descriptor)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::close(descriptor);
    }
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        auto found = openDevices.find(descriptor);
        if (found == openDevices.end()) {
            errno = EBADF;
            return -1;
        }
        // The entry is removed under the lock, but the device is closed after the lock is
        // released. A descriptor whose device has no owner left still closes with 0.
        device = found->second.lock();
        openDevices.erase(found);
    }
    if (device) {
        device->Close();
    }
    return 0;
}

ssize_t Read(int descriptor, void* buffer, size_t length)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::read(descriptor, buffer, length);
    }
    std::shared_ptr<Device> device = DeviceOf(descriptor);
    if (!device) {
        errno = EBADF;
        return -1;
    }
    return device->Read(buffer, length);
}

ssize_t Write(int descriptor, const void* buffer, size_t length)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return ::write(descriptor, buffer, length);
    }
    std::shared_ptr<Device> device = DeviceOf(descriptor);
    if (!device) {
        errno = EBADF;
        return -1;
    }
    return device->Write(buffer, length);
}

size_t ReadAll(int descriptor, void* buffer, size_t length)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t got = Read(descriptor, bytes + done, length - done);
        // An interrupted read is retried, while end of file (0) or another failure stops early.
        // For example, asking for 10 bytes and getting 4 and then 0 returns 4.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t WriteAll(int descriptor, const void* buffer, size_t length)
{
    return WriteAllWith(Write, descriptor, buffer, length);
}

int Devctl(int descriptor, int command, void* data, size_t length, int* info)
{
    if (!IsDeviceDescriptor(descriptor)) {
        // A plain file has no device behind it.
        return descriptor < 0 ? EBADF : ENOTTY;
    }
    std::shared_ptr<Device> device = DeviceOf(descriptor);
    // A device descriptor that is closed, or whose device is gone, gives EBADF.
    return device ? device->Devctl(command, data, length, info) : EBADF;
}

int Devctlv(int descriptor, int command, int sendParts, int replyParts, const iovec* send, const iovec* reply,
            int* info)
{
    if (!IsDeviceDescriptor(descriptor)) {
        return descriptor < 0 ? EBADF : ENOTTY;
    }
    std::shared_ptr<Device> device = DeviceOf(descriptor);
    return device ? device->Devctlv(command, sendParts, replyParts, send, reply, info) : EBADF;
}

}  // namespace Platform
