#include "tools/live/UsbStick.h"

#include "platform/DeviceRoot.h"
#include "platform/simulation/HostFile.h"
#include "tools/live/LiveEvents.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Live {

namespace fs = std::filesystem;

namespace {

fs::path Slot() { return fs::path(Platform::MapPath("/mnt/stick")); }
fs::path Aside() { return fs::path(Platform::MapPath("/.host/stick-out")); }

}  // namespace

bool UsbStick::AcceptableName(const std::string& name)
{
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
    std::error_code failure;
    if (!InSlot()) {
        if (fs::is_directory(Aside(), failure)) {
            fs::rename(Aside(), Slot(), failure);
        } else {
            fs::create_directories(Slot(), failure);
        }
        if (failure) {
            error = "cannot put the stick in: " + failure.message();
            return false;
        }
    }
    if (!Platform::ReplaceHostFile((Slot() / name).string(), bytes.data(), bytes.size())) {
        error = "cannot write " + name + " on the stick";
        return false;
    }
    return true;
}

bool UsbStick::TakeOut(std::string& error)
{
    if (!InSlot()) {
        error = "no stick in the slot";
        return false;
    }
    std::error_code failure;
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
            if (entry.is_regular_file(failure) && AcceptableName(name)) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    std::string json = std::string("{\"inSlot\":") + (InSlot() ? "true" : "false") + ",\"packages\":[";
    for (size_t i = 0; i < names.size(); ++i) {
        json += (i ? "," : "") + LiveEvents::Quote(names[i]);
    }
    return json + "]}";
}

}  // namespace Live
