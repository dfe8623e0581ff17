#pragma once
// The newest frame the device posted, as the PNG file the page draws, and its number.

#include <cstdint>
#include <mutex>
#include <string>

namespace Live {

struct StoredFrame {
    uint64_t number = 0;  // 0: none yet
    int width = 0;
    int height = 0;
    std::string png;
};

class FrameStore {
public:
    void Put(StoredFrame frame);
    StoredFrame Latest() const;

private:
    mutable std::mutex mutex_;
    StoredFrame latest_;
};

}  // namespace Live
