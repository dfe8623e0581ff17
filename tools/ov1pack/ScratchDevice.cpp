/*
 * Makes a throwaway device root in a new temporary folder for the life of the object, and runs the
 * device's archive extraction into it. The constructor makes the folder and points the device root
 * at it. The destructor restores the earlier root, opens up folder permissions and deletes
 * everything. Extract hands a Gathered, which points at its Outcome, to the callbacks as user
 * data. They record each entry written and the first reason for stopping. The other methods turn
 * device paths into host paths under the folder, and back again, through Platform::MapPath and
 * UnmapPath.
 */
#include "tools/ov1pack/ScratchDevice.h"

#include "CoreSystem/ArchiveManager.h"
#include "bootloader/install/ComponentInstallerBase.h"
#include "platform/DeviceFiles.h"
#include "platform/DeviceRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace Ov1Pack {

namespace {

// What the extraction's callbacks gather (their user data).
struct Gathered {
    // The Outcome being filled; it lives in Extract's frame, which outlasts the extraction and so
    // every callback.
    ScratchDevice::Outcome* outcome;
};

// Runs once per entry written: every entry's device path is kept in order, but only a regular file
// adds to bytes; Lstat does not follow a link, so a link never counts its target's size.
void NoteWritten(const char* path, void* userData)
{
    ScratchDevice::Outcome& outcome = *static_cast<Gathered*>(userData)->outcome;
    outcome.written.emplace_back(path);
    struct stat info;
    if (Platform::DeviceFiles::Lstat(path, info) == 0 && S_ISREG(info.st_mode)) {
        outcome.bytes += static_cast<uint64_t>(info.st_size);
    }
}

void NoteStop(const char* path, const char* reason, void* userData)
{
    ScratchDevice::Outcome& outcome = *static_cast<Gathered*>(userData)->outcome;
    // Only the first reason is kept, so a refusal followed by a failure report reports the
    // refusal; an empty path gives ": reason", the form Outcome uses for an archive that could not
    // be read on.
    if (outcome.stop.empty()) {
        outcome.stop = *path ? "at entry " + std::string(path) + ": " + reason : std::string(": ") + reason;
    }
}

}  // namespace

// The earlier root is taken before anything changes, so the destructor can put it back; when
// mkdtemp fails, folder_ stays empty, the root is left as it was and Ready reports error_.
ScratchDevice::ScratchDevice() : previousRoot_(Platform::GetDeviceRoot())
{
    std::error_code code;
    std::string pattern = (fs::temp_directory_path(code) / "ov1pack-device-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer and makes the folder, so
    // pattern ends up holding the folder's real name.
    if (::mkdtemp(&pattern[0]) == nullptr) {
        error_ = "cannot make a scratch folder for the device's extraction: " + std::string(std::strerror(errno));
        return;
    }
    folder_ = pattern;
    Platform::SetDeviceRoot(folder_);
}

ScratchDevice::~ScratchDevice()
{
    // No folder was made and the root was never changed, so there is nothing to restore or delete.
    if (folder_.empty()) {
        return;
    }
    // The root goes back first, so device paths no longer map into the folder about to be deleted.
    Platform::SetDeviceRoot(previousRoot_);
    std::error_code code;
    // Entries the extraction wrote without write permission for their owner would stop the
    // removal of what they hold.
    for (auto it = fs::recursive_directory_iterator(folder_, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        // Only real folders get the bits: is_directory and permissions both follow links, so a
        // link to a folder outside would otherwise have its target's permissions changed.
        if (it->is_directory(code) && !it->is_symlink(code)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, code);
        }
    }
    // Errors go into code and are dropped, as a destructor has no way to report them.
    fs::remove_all(folder_, code);
}

bool ScratchDevice::Ready(std::string& reason) const
{
    // Copied even when ready, when it is empty.
    reason = error_;
    return !folder_.empty();
}

ScratchDevice::Outcome ScratchDevice::Extract(const std::string& hostFile, uint64_t offset, uint64_t size,
                                              const std::string& destination)
{
    Outcome outcome;
    std::ifstream file(hostFile, std::ios::binary);
    if (!file) {
        outcome.stop = ": cannot open " + hostFile + ": " + std::strerror(errno);
        return outcome;
    }
    Gathered gathered{&outcome};
    // The extraction tells its refusals on standard output too; here they are told once, below.
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    {
        // The inner scope destroys the archive before standard output is restored, so anything it
        // prints while closing stays quiet too.
        CoreSystem::ArchiveManager archive(file, offset, size);
        archive.SetRefusalCallback(NoteStop);
        archive.SetFailureCallback(NoteStop);
        archive.Extract(false, destination.c_str(), nullptr, nullptr, NoteWritten, &gathered);
        outcome.extracted = archive.Succeeded();
    }
    std::cout.rdbuf(old);
    // A failure that no callback reported still gets a reason.
    if (!outcome.extracted && outcome.stop.empty()) {
        outcome.stop = ": the archive could not be read whole";
    }
    // A full extraction reports no stop even if a callback noted one, which keeps Outcome's rule
    // that stop is empty when extracted.
    if (outcome.extracted) {
        outcome.stop.clear();
    }
    return outcome;
}

void ScratchDevice::Remove(const std::string& devicePath)
{
    std::string failed;
    Boot::ComponentInstallerBase::RemoveTree(devicePath, failed);
}

std::vector<std::string> ScratchDevice::Below(const std::string& deviceFolder) const
{
    std::vector<std::string> paths;
    std::error_code code;
    // The walk runs on the host copy of the folder, and each path is turned back into a device
    // path; recursive_directory_iterator never yields its starting folder, and an error ends the
    // walk with the paths gathered so far.
    const std::string host = Platform::MapPath(deviceFolder);
    for (auto it = fs::recursive_directory_iterator(host, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        paths.push_back(Platform::UnmapPath(it->path().string()));
    }
    return paths;
}

bool ScratchDevice::Resolves(const std::string& devicePath) const { return Platform::DeviceFiles::Exists(devicePath); }

bool ScratchDevice::IsLink(const std::string& devicePath, std::string& target) const
{
    char buffer[4096];
    const ssize_t length = Platform::DeviceFiles::ReadLink(devicePath, buffer, sizeof buffer);
    if (length < 0) {
        return false;
    }
    // readlink adds no terminating NUL, so the text is built from the returned length, then turned
    // from a host path into a device path.
    target = Platform::UnmapPath(std::string(buffer, static_cast<size_t>(length)));
    return true;
}

}  // namespace Ov1Pack
