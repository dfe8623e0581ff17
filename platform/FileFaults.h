#pragma once
// The fault hook of the device file calls (DeviceFiles.h): tests set it to make a write-side
// operation fail as a full or failing flash would, without the call reaching the file system.
// Libraries that make their own system calls on files (libarchive's disk writer) are asked through
// Admit at the points where they would make them.

#include <functional>
#include <string>

namespace Platform {
namespace FileFaults {

enum class Operation {
    Create,      // an open that may create or change a file
    Write,       // data written into a file
    SyncFile,        // fsync of a file
    SyncFolder,      // fsync of a folder: its entries (creations, renames, removals)
    SyncFileSystem,  // sync of the whole file system a descriptor lies on
    MakeFolder,  // mkdir
    Rename,      // rename; the path is the target
    Remove,      // unlink, remove or rmdir
    ChangeMode,  // chmod
    ChangeOwner, // chown
    Link,        // a symbolic link made
    SetTimes,    // futimens of a file being written
    Close,       // close of a descriptor opened for writing (the descriptor is closed all the same)
};

const char* Name(Operation operation);

// Called before each write-side operation with the device path it acts on (for descriptor calls,
// the path the descriptor was opened on; empty when it was not opened through DeviceFiles).
// Returns 0 to let the operation go ahead, or the errno it fails with.
using Hook = std::function<int(Operation operation, const std::string& devicePath)>;

// Sets the hook (an empty one clears it). Not for use while other threads make file calls.
void SetHook(Hook hook);
bool HookSet();

// 0 when the operation may go ahead; otherwise -1 with errno set to the hook's answer.
int Admit(Operation operation, const std::string& devicePath);

// Remembers which device path a descriptor was opened on, for the hook (only while one is set).
void Opened(int descriptor, const std::string& devicePath);
void Closed(int descriptor);
std::string PathOf(int descriptor);

}  // namespace FileFaults
}  // namespace Platform
