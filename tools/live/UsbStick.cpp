/*
 * Models the stick as folders under the device root: the slot folder is the stick, and taking it
 * out renames it aside. A package is first written whole under the uploads folder and then renamed
 * into the slot. When no stick is in, PutInWith builds a new folder from the set-aside files plus
 * the package and renames it into the slot in one step. AcceptableName guards every name that is
 * written or listed, and PackagesJson reports the slot's state and its packages.
 */
#include "tools/live/UsbStick.h"

#include "platform/DeviceRoot.h"
#include "platform/simulation/HostFile.h"
#include "tools/live/LiveEvents.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Live {

namespace fs = std::filesystem;

namespace {

fs::path Slot() { return fs::path(Platform::MapPath("/mnt/stick")); }
fs::path Aside() { return fs::path(Platform::MapPath("/.host/stick-out")); }
fs::path Uploads() { return fs::path(Platform::MapPath("/.host/uploads")); }

fs::path Arriving() { return fs::path(Platform::MapPath("/.host/stick-in")); }

// A stick put in with the package on it: a new folder (to the device another stick) with the
// files of the one taken out and the package, made aside and moved into the slot in one rename,
// so that the device never sees it part-filled.
bool PutInWith(const std::string& name, const std::string& uploaded, std::string& error)
{
    std::error_code failure;
    // Clears any folder left by an attempt that failed part way, so the new stick holds only the
    // old stick's files and the package.
    fs::remove_all(Arriving(), failure);
    fs::create_directories(Arriving(), failure);
    // With no stick set aside, the new stick holds the package alone; the first failed move stops
    // the rest, and the stick stays out.
    if (!failure && fs::is_directory(Aside(), failure)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(Aside(), failure)) {
            fs::rename(entry.path(), Arriving() / entry.path().filename(), failure);
            if (failure) {
                break;
            }
        }
        if (!failure) {
            fs::remove(Aside(), failure);
        }
    }
    if (!failure) {
        fs::rename(uploaded, Arriving() / name, failure);
    }
    if (!failure) {
        fs::rename(Arriving(), Slot(), failure);
    }
    if (failure) {
        error = "cannot put the stick in: " + failure.message();
        return false;
    }
    return true;
}

}  // namespace

bool UsbStick::AcceptableName(const std::string& name)
{
    // For example, "fw.ov1" passes, but ".ov1" (nothing before the extension), "fw.OV1" (case
    // counts) and ".fw.ov1" (leading dot) do not.
    const std::string extension = ".ov1";
    if (name.size() <= extension.size() || name.size() > 255 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    if (name[0] == '.') {
        return false;
    }
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7F; });
}

bool UsbStick::InSlot()
{
    std::error_code error;
    return fs::is_directory(Slot(), error);
}

bool UsbStick::PutPackage(const std::string& name, const std::string& bytes, std::string& error)
{
    if (!AcceptableName(name)) {
        error = "the device lists only packages named \"*.ov1\" (a plain file name)";
        return false;
    }
    const std::string uploaded = UploadPath();
    if (!Platform::ReplaceHostFile(uploaded, bytes.data(), bytes.size())) {
        error = "cannot write " + name + " for the stick";
        return false;
    }
    return PlacePackage(name, uploaded, error);
}

std::string UsbStick::UploadPath()
{
    // The process id and a counter shared by all threads keep the names apart, for example
    // upload-4242-1 and then upload-4242-2.
    static std::atomic<unsigned> count{0};
    std::error_code ignored;
    fs::create_directories(Uploads(), ignored);
    return (Uploads() / ("upload-" + std::to_string(::getpid()) + "-" + std::to_string(++count))).string();
}

bool UsbStick::PlacePackage(const std::string& name, const std::string& uploaded, std::string& error)
{
    std::error_code failure;
    // The name is checked here too, because callers may reach this without going through
    // PutPackage; every failure below ends by deleting the upload.
    if (!AcceptableName(name)) {
        error = "the device lists only packages named \"*.ov1\" (a plain file name)";
    } else if (!InSlot()) {
        if (PutInWith(name, uploaded, error)) {
            return true;
        }
    } else {
        // The same file system: the package appears on the stick whole, or not at all.
        fs::rename(uploaded, Slot() / name, failure);
        if (!failure) {
            return true;
        }
        error = "cannot move " + name + " onto the stick: " + failure.message();
    }
    fs::remove(uploaded, failure);
    return false;
}

bool UsbStick::TakeOut(std::string& error)
{
    if (!InSlot()) {
        error = "no stick in the slot";
        return false;
    }
    std::error_code failure;
    // A stick set aside earlier is deleted, so only the newest stick taken out keeps its files.
    fs::remove_all(Aside(), failure);
    fs::create_directories(Aside().parent_path(), failure);
    fs::rename(Slot(), Aside(), failure);
    if (failure) {
        error = "cannot take the stick out: " + failure.message();
        return false;
    }
    return true;
}

std::string UsbStick::PackagesJson()
{
    std::vector<std::string> names;
    std::error_code failure;
    if (InSlot()) {
        for (const fs::directory_entry& entry : fs::directory_iterator(Slot(), failure)) {
            const std::string name = entry.path().filename().string();
            // Folders, and names the device would not list, are left out.
            if (entry.is_regular_file(failure) && AcceptableName(name)) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    // For example {"inSlot":true,"packages":["a.ov1","b.ov1"]}; with no stick it is
    // {"inSlot":false,"packages":[]}.
    std::string json = std::string("{\"inSlot\":") + (InSlot() ? "true" : "false") + ",\"packages\":[";
    for (size_t i = 0; i < names.size(); ++i) {
        json += (i ? "," : "") + LiveEvents::Quote(names[i]);
    }
    return json + "]}";
}

}  // namespace Live
