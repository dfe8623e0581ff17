/*
 * Simulates the tuning node's load command. Perform checks the command code and the path buffer,
 * reads the named file through the device-root mapping and records it. Once KeepTune has named a
 * host file, Perform also copies each tune it loads into that file. Loaded and KeepTune take
 * mutex_.
 */
#include "platform/simulation/AtmelTuneDevice.h"

#include "platform/DeviceRoot.h"
#include "platform/simulation/HostFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform {

std::vector<AtmelTuneDevice::LoadedTune> AtmelTuneDevice::Loaded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

void AtmelTuneDevice::KeepTune(const std::string& hostPath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tuneFile_ = hostPath;
}

int AtmelTuneDevice::Perform(int command, uint8_t* data, size_t length)
{
    if (static_cast<unsigned>(command) != kLoadTune) {
        return ENOTTY;
    }
    if (!data || length != kPathBufferSize) {
        return EINVAL;
    }
    const char* text = reinterpret_cast<const char*>(data);
    // strnlen stops at the buffer's end, so a path that fills all 32 bytes gets size 32 and is
    // refused below.
    std::string path(text, strnlen(text, kPathBufferSize));
    if (path.empty() || path.size() == kPathBufferSize) {
        return EINVAL;  // no path, or one without its terminating zero
    }
    std::ifstream file(MapPath(path), std::ios::binary);
    if (!file) {
        return ENOENT;
    }
    LoadedTune tune{path, std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
    if (!tuneFile_.empty()) {
        ReplaceHostFile(tuneFile_, tune.tune.data(), tune.tune.size());
    }
    loaded_.push_back(std::move(tune));
    return 0;
}

}  // namespace Platform
