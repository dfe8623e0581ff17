#include "Screen.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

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
    std::vector<std::unique_ptr<ScreenBuffer>> buffers;
};

namespace {

struct DisplayState {
    int panelWidth = 0;
    int panelHeight = 0;
    std::set<int> failingProperties;
    bool failBuffers = false;
    int posts = 0;
    DisplayFrame last;
    std::function<void(const DisplayFrame&)> observer;
    ScreenWindow* window = nullptr;
    std::vector<std::unique_ptr<ScreenContext>> contexts;
    std::vector<std::unique_ptr<ScreenWindow>> windows;
};

std::mutex displayMutex;
DisplayState display;

void PanelSize(int& width, int& height)
{
    if (display.panelWidth == 0) {
        display.panelWidth = 800;
        display.panelHeight = 480;
        const char* text = std::getenv("DEVICE_DISPLAY_SIZE");
        int w = 0;
        int h = 0;
        if (text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            display.panelWidth = w;
            display.panelHeight = h;
        }
    }
    width = display.panelWidth;
    height = display.panelHeight;
}

int Fail(int error)
{
    errno = error;
    return -1;
}

// What the person sees: the buffer as drawn, cut to the panel's area in the window's own
// orientation (a window turned by 90 or 270 degrees is square, and its drawing area is as wide as
// the panel is high).
DisplayFrame Capture(const ScreenWindow& window, const ScreenBuffer& buffer)
{
    int panelWidth = 0;
    int panelHeight = 0;
    PanelSize(panelWidth, panelHeight);
    bool turned = window.rotation == 90 || window.rotation == 270;
    DisplayFrame frame;
    frame.width = std::min(buffer.width, turned ? panelHeight : panelWidth);
    frame.height = std::min(buffer.height, turned ? panelWidth : panelHeight);
    int firstRow = buffer.height - frame.height;
    frame.rgba.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* row = buffer.pixels.data() + static_cast<size_t>(firstRow + y) * buffer.stride;
        uint8_t* out = frame.rgba.data() + static_cast<size_t>(y) * frame.width * 4;
        for (int x = 0; x < frame.width; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    return frame;
}

void SaveFrame(const DisplayFrame& frame, int number)
{
    const char* folder = std::getenv("DEVICE_FRAMES_DIR");
    if (!folder || !*folder) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", number);
    std::string path = std::string(folder) + name;
    stbi_write_png(path.c_str(), frame.width, frame.height, 4, frame.rgba.data(), frame.width * 4);
}

}  // namespace

uint32_t DisplayFrame::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int ScreenCreateContext(ScreenContext** context, int type)
{
    if (!context) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    display.contexts.push_back(std::make_unique<ScreenContext>());
    display.contexts.back()->type = type;
    *context = display.contexts.back().get();
    return 0;
}

int ScreenCreateWindow(ScreenWindow** window, ScreenContext* context)
{
    if (!window || !context) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    display.windows.push_back(std::make_unique<ScreenWindow>());
    ScreenWindow* made = display.windows.back().get();
    made->context = context;
    PanelSize(made->size[0], made->size[1]);
    made->bufferSize[0] = made->size[0];
    made->bufferSize[1] = made->size[1];
    display.window = made;
    *window = made;
    return 0;
}

int ScreenSetWindowPropertyIv(ScreenWindow* window, int property, const int* values)
{
    if (!window || !values) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    if (display.failingProperties.count(property)) {
        return Fail(EIO);
    }
    switch (property) {
    case kScreenPropertyUsage: window->usage = values[0]; return 0;
    case kScreenPropertyFormat: window->format = values[0]; return 0;
    case kScreenPropertyTransparency: window->transparency = values[0]; return 0;
    case kScreenPropertyZorder: window->zorder = values[0]; return 0;
    case kScreenPropertyRotation:
        if (values[0] % 90 != 0) {
            return Fail(EINVAL);
        }
        window->rotation = ((values[0] % 360) + 360) % 360;
        return 0;
    case kScreenPropertySize:
        window->size[0] = values[0];
        window->size[1] = values[1];
        return 0;
    case kScreenPropertyBufferSize:
        window->bufferSize[0] = values[0];
        window->bufferSize[1] = values[1];
        return 0;
    case kScreenPropertyPosition:
        window->position[0] = values[0];
        window->position[1] = values[1];
        return 0;
    default:
        return Fail(EINVAL);
    }
}

int ScreenGetWindowPropertyIv(ScreenWindow* window, int property, int* values)
{
    if (!window || !values) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    if (display.failingProperties.count(property)) {
        return Fail(EIO);
    }
    switch (property) {
    case kScreenPropertySize:
        values[0] = window->size[0];
        values[1] = window->size[1];
        return 0;
    case kScreenPropertyBufferSize:
        values[0] = window->bufferSize[0];
        values[1] = window->bufferSize[1];
        return 0;
    case kScreenPropertyRotation:
        values[0] = window->rotation;
        return 0;
    case kScreenPropertyPosition:
        values[0] = window->position[0];
        values[1] = window->position[1];
        return 0;
    default:
        return Fail(EINVAL);
    }
}

int ScreenCreateWindowBuffers(ScreenWindow* window, int count)
{
    if (!window || count <= 0) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    if (display.failBuffers || window->bufferSize[0] <= 0 || window->bufferSize[1] <= 0) {
        return Fail(ENOMEM);
    }
    window->buffers.clear();
    for (int i = 0; i < count; ++i) {
        auto buffer = std::make_unique<ScreenBuffer>();
        buffer->width = window->bufferSize[0];
        buffer->height = window->bufferSize[1];
        buffer->stride = buffer->width * 4;
        buffer->pixels.assign(static_cast<size_t>(buffer->stride) * buffer->height, 0);
        window->buffers.push_back(std::move(buffer));
    }
    return 0;
}

int ScreenGetWindowPropertyPv(ScreenWindow* window, int property, void** values)
{
    if (!window || !values || property != kScreenPropertyRenderBuffers) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    if (window->buffers.empty()) {
        values[0] = values[1] = nullptr;
        return Fail(ENODEV);
    }
    for (size_t i = 0; i < 2; ++i) {
        values[i] = i < window->buffers.size() ? window->buffers[i].get() : nullptr;
    }
    return 0;
}

int ScreenGetBufferPropertyPv(ScreenBuffer* buffer, int property, void** values)
{
    if (!buffer || !values || property != kScreenPropertyPointer) {
        if (values) {
            values[0] = nullptr;
        }
        return Fail(EINVAL);
    }
    values[0] = buffer->pixels.data();
    return 0;
}

int ScreenGetBufferPropertyIv(ScreenBuffer* buffer, int property, int* values)
{
    if (!buffer || !values) {
        return Fail(EINVAL);
    }
    switch (property) {
    case kScreenPropertyStride: values[0] = buffer->stride; return 0;
    case kScreenPropertyBufferSize:
        values[0] = buffer->width;
        values[1] = buffer->height;
        return 0;
    default: return Fail(EINVAL);
    }
}

int ScreenPostWindow(ScreenWindow* window, ScreenBuffer* buffer, int count, const int* dirtyRects, int flags)
{
    if (!window || !buffer) {
        return Fail(EINVAL);
    }
    DisplayFrame frame;
    int number;
    std::function<void(const DisplayFrame&)> observer;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        frame = Capture(*window, *buffer);
        display.last = frame;
        number = ++display.posts;
        observer = display.observer;
    }
    if (observer) {
        observer(frame);
    }
    SaveFrame(frame, number);
    return 0;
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
    std::lock_guard<std::mutex> lock(displayMutex);
    // Windows handed out stay valid until the process ends; only the display's state starts over.
    display.panelWidth = 0;
    display.panelHeight = 0;
    display.failingProperties.clear();
    display.failBuffers = false;
    display.posts = 0;
    display.last = DisplayFrame();
    display.observer = nullptr;
    display.window = nullptr;
}

}  // namespace Platform
