#pragma once
// The device root: on the host every device path ("/fs/etfs/...", "/mnt/stick/...", "/tmp/...",
// "/dev/...") lives inside one folder of the host, so that nothing the program does touches the
// host outside it. On the device itself the mapping is the identity.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

// The device root folder held open, for the file calls that resolve device paths beneath it
// (DeviceFiles.h). A holder keeps its descriptor open also when SetDeviceRoot moves the root
// meanwhile; later holders get the new one.
class DeviceRootFolder {
public:
    DeviceRootFolder(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    ~DeviceRootFolder();
    DeviceRootFolder(const DeviceRootFolder&) = delete;
    DeviceRootFolder& operator=(const DeviceRootFolder&) = delete;

    const std::string& Path() const { return path_; }  // as GetDeviceRoot gives it
    int Descriptor() const { return descriptor_; }     // -1 when the folder could not be opened

private:
    std::string path_;
    int descriptor_;
};

// The device root as it is now, open. The same folder stays held until SetDeviceRoot is called
// (also with the same path: a test that made the folder anew gets a fresh descriptor of it).
std::shared_ptr<const DeviceRootFolder> HoldDeviceRoot();

// The host folder that stands for the device's "/". Taken from the environment variable
// DEVICE_ROOT on first use, or "./device-root" when that is unset; created when missing. A copy:
// SetDeviceRoot may change it meanwhile.
std::string GetDeviceRoot();

// Points the device root at another host folder (tests give each case a fresh one).
void SetDeviceRoot(const std::string& hostFolder);

// Maps a device path to the host path that stands for it. The path is normalised first ("." and
// ".." are resolved, a ".." never climbs above the device's "/"), a relative path counts from
// the device's "/", and a trailing slash is kept. The empty path stays empty.
std::string MapPath(const std::string& devicePath);

// The reverse of MapPath for a host path inside the device root; any other path comes back as
// it is.
std::string UnmapPath(const std::string& hostPath);

// Lexical normalisation of a device path (no file system access): always absolute.
std::string NormalisePath(const std::string& devicePath);

// The parts of a path between its slashes, empty ones left out ("a//b/" is "a", "b"); "." and
// ".." are parts like any other.
std::vector<std::string> PathParts(const std::string& path);

// sync(): writes out the device's file systems (on the host, the one that holds the device root).
void SyncFileSystems();

}  // namespace Platform
