#pragma once
// A device root of ov1pack's own in a new temporary folder, where the device's extraction
// (CoreSystem::ArchiveManager with its entry checks, the very code the tree installers run)
// unpacks tree components for real: what it refuses, what it cannot read and what it writes are
// the device's own answers. While it lives, device paths map into it; the folder and everything
// in it go when it goes, and the device root is set back to what it was.

#include <cstdint>
#include <string>
#include <vector>

namespace Ov1Pack {

class ScratchDevice {
public:
    ScratchDevice();
    ~ScratchDevice();
    ScratchDevice(const ScratchDevice&) = delete;
    ScratchDevice& operator=(const ScratchDevice&) = delete;

    // False (with the reason) when the folder could not be made.
    bool Ready(std::string& reason) const;

    // What one extraction did.
    struct Outcome {
        bool extracted = false;  // every entry written, the archive read to its end
        std::string stop;        // where and why it stopped: "at entry NAME: why", or ": why" when the archive
                                 // could not be read on; empty when extracted
        uint64_t bytes = 0;      // bytes of the regular files written
        std::vector<std::string> written;  // device paths of the entries written, in order
    };

    // Unpacks the gzip-compressed tar archive of size bytes at offset in the host file into the
    // device folder (ending in "/"), as a tree installer does.
    Outcome Extract(const std::string& hostFile, uint64_t offset, uint64_t size, const std::string& destination);

    // Removes what stands at the device path, a whole tree for a folder, as the installers' tree
    // removal does (a link is removed as the link).
    void Remove(const std::string& devicePath);
    // The device paths of what stands below the device folder (the folder itself left out).
    std::vector<std::string> Below(const std::string& deviceFolder) const;
    // Whether the device path names something, following links as the device would.
    bool Resolves(const std::string& devicePath) const;
    // Whether the device path is a symbolic link, and its target as the device reads it.
    bool IsLink(const std::string& devicePath, std::string& target) const;

private:
    std::string folder_;  // host path; empty when it could not be made
    std::string error_;
    std::string previousRoot_;
};

}  // namespace Ov1Pack
