#pragma once
// What the sources of the simulated display share: the context, window and buffer records behind
// the screen calls, and the display's state with the lock that guards it. Screen.cpp keeps the
// screen calls, Display.cpp the knobs and looks of the tests, FrameSaver.cpp the saving of the
// posted frames.

#include "platform/Screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Platform {

struct ScreenContext {
    int type = 0;
};

struct ScreenBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
};

struct ScreenWindow {
    ScreenContext* context = nullptr;
    int usage = 0;
    int format = 0;
    int transparency = 0;
    int zorder = 0;
    int rotation = 0;
    int size[2] = {0, 0};
    int bufferSize[2] = {0, 0};
    int position[2] = {0, 0};
    std::string idString;
    std::vector<std::unique_ptr<ScreenBuffer>> buffers;
};

namespace ScreenInternal {

struct DisplayState {
    int panelWidth = 0;
    int panelHeight = 0;
    std::set<int> failingProperties;
    bool failBuffers = false;
    int posts = 0;
    DisplayFrame last;
    // The last frame's pixels as they lay in the buffer (B, G, R, A, rows of the frame's width).
    std::vector<uint8_t> shown;
    // Whether the last frame went to the frame saver.
    bool lastSaved = false;
    std::function<void(const DisplayFrame&)> observer;
    ScreenWindow* window = nullptr;
    std::vector<std::unique_ptr<ScreenContext>> contexts;
    std::vector<std::unique_ptr<ScreenWindow>> windows;
};

// The display's state, read and changed under displayMutex.
extern std::mutex displayMutex;
extern DisplayState display;

}  // namespace ScreenInternal
}  // namespace Platform
