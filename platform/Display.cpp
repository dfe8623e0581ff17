/*
 * Controls and queries for the simulated display. The Display methods lock displayMutex around the
 * shared display record from ScreenInternal, except FinishSavingFrames, which only finishes the
 * frame saver. Rotation, position and buffer size read 0 when no window is set, and
 * DisplayFrame::Pixel reads a frame copied out by LastFrame.
 */
#include "platform/Screen.h"

#include "platform/FrameSaver.h"
#include "platform/ScreenInternal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace Platform {

using namespace ScreenInternal;

// Pixels are stored 4 bytes each, row after row, and coordinates outside the frame give 0. With
// width 3, pixel (1, 2) starts at byte (2*3+1)*4 = 28, and the bytes 0x11 0x22 0x33 0x44 stored
// there read back as 0x11223344.
uint32_t DisplayFrame::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void Display::SetPanelSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.panelWidth = width;
    display.panelHeight = height;
}

void Display::FailProperty(int property, bool fail)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    if (fail) {
        display.failingProperties.insert(property);
    } else {
        display.failingProperties.erase(property);
    }
}

void Display::FinishSavingFrames()
{
    Saver().Finish();
}

void Display::SetPostObserver(std::function<void(const DisplayFrame&)> observer)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.observer = std::move(observer);
}

void Display::FailBuffers(bool fail)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.failBuffers = fail;
}

int Display::PostCount()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.posts;
}

DisplayFrame Display::LastFrame()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    // Returns a copy, so the caller can keep it after the lock is released.
    return display.last;
}

int Display::Rotation()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.window ? display.window->rotation : 0;
}

void Display::Position(int& x, int& y)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    x = display.window ? display.window->position[0] : 0;
    y = display.window ? display.window->position[1] : 0;
}

void Display::BufferSize(int& width, int& height)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    width = display.window ? display.window->bufferSize[0] : 0;
    height = display.window ? display.window->bufferSize[1] : 0;
}

void Display::Reset()
{
    // Frame saving is finished first, outside displayMutex. Then every field returns to its
    // starting value, and the observer and window are dropped.
    Saver().Finish();
    std::lock_guard<std::mutex> lock(displayMutex);
    // Windows handed out stay valid until the process ends; only the display's state starts over.
    display.panelWidth = 0;
    display.panelHeight = 0;
    display.failingProperties.clear();
    display.failBuffers = false;
    display.posts = 0;
    display.last = DisplayFrame();
    display.shown.clear();
    display.lastSaved = false;
    display.observer = nullptr;
    display.window = nullptr;
}

}  // namespace Platform
