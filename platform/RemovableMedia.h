#pragma once
// The device's removable medium, its USB stick, as the file calls (DeviceFiles.h) see it. The
// stick is mounted at "/mnt/stick": on the host, a stick is in the slot while the device root's
// "mnt/stick" folder stands, and each folder that stands there is a stick of its own (told apart
// by its device and inode numbers). Taking the stick out moves that folder away; putting one in
// makes a new folder there (whatever the new one holds, it is another stick to the device).
//
// Once the stick is out, every file call on a path under "/mnt/stick/" fails with ENOENT, as it
// does on the device when nothing is mounted there, and every call on a descriptor opened under
// it fails with EIO, as on a pulled USB stick; those descriptors stay dead when a stick is put
// back. The file calls ask here first (a path call one comparison of its path; a descriptor call
// one load of a counter unless descriptors of the stick are open).

#include <string>

namespace Platform {
namespace RemovableMedia {

// The mount point of the stick (a device path).
extern const char* const kStickMount;

// True, with errno ENOENT, when the path lies under the stick's mount point and no stick is in.
bool PathRefused(const std::string& devicePath);
// Remembers which stick a descriptor was opened on when its path lies under the mount point (a
// failed open, a negative descriptor, is not remembered).
void Opened(int descriptor, const std::string& devicePath);
// True, with errno EIO, when the descriptor was opened on a stick that is no longer in the slot.
bool DescriptorRefused(int descriptor);
// Forgets the descriptor (at its close: a reused number does not inherit it).
void Closed(int descriptor);

}  // namespace RemovableMedia
}  // namespace Platform
