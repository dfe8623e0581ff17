#include "platform/Screen.h"

#include "platform/PngFile.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
    // The last frame's pixels as they lay in the buffer (B, G, R, A, rows of the frame's width).
    std::vector<uint8_t> shown;
    // Whether the last frame went to the frame saver.
    bool lastSaved = false;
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
// the panel is high). The display keeps that area of the last post twice: as it lay in the
// buffer, to find what a post changed, and turned into R, G, B, A. A post names the areas it
// changed (x, y, width, height in the buffer; none named means all of it): only those are
// compared, and only their changed rows copied and turned. True when the frame differs from the
// one before.
bool Capture(const ScreenWindow& window, const ScreenBuffer& buffer, int count, const int* dirtyRects)
{
    int panelWidth = 0;
    int panelHeight = 0;
    PanelSize(panelWidth, panelHeight);
    bool turned = window.rotation == 90 || window.rotation == 270;
    const int width = std::min(buffer.width, turned ? panelHeight : panelWidth);
    const int height = std::min(buffer.height, turned ? panelWidth : panelHeight);
    const int firstRow = buffer.height - height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t size = rowBytes * static_cast<size_t>(height);
    DisplayFrame& frame = display.last;
    const bool whole = frame.width != width || frame.height != height || display.shown.size() != size;
    if (whole) {
        frame.width = width;
        frame.height = height;
        frame.rgba.assign(size, 0);
        display.shown.assign(size, 0);
    }
    const int all[4] = {0, firstRow, width, height};
    if (whole || count <= 0 || !dirtyRects) {
        count = 1;
        dirtyRects = all;
    }
    bool changed = whole;
    for (int r = 0; r < count; ++r) {
        const int* rect = dirtyRects + 4 * r;
        if (rect[2] <= 0 || rect[3] <= 0) {
            continue;
        }
        // The rectangle within the captured area, in its rows and columns.
        const int x1 = std::max(rect[0], 0);
        const int x2 = static_cast<int>(std::min<long long>(static_cast<long long>(rect[0]) + rect[2], width));
        const int y1 = std::max(rect[1] - firstRow, 0);
        const int y2 =
            static_cast<int>(std::min<long long>(static_cast<long long>(rect[1]) + rect[3] - firstRow, height));
        if (x1 >= x2 || y1 >= y2) {
            continue;
        }
        const size_t from = static_cast<size_t>(x1) * 4;
        const size_t spanBytes = static_cast<size_t>(x2 - x1) * 4;
        for (int y = y1; y < y2; ++y) {
            const uint8_t* row =
                buffer.pixels.data() + static_cast<size_t>(firstRow + y) * buffer.stride + from;
            uint8_t* shown = display.shown.data() + static_cast<size_t>(y) * rowBytes + from;
            if (!whole && std::memcmp(row, shown, spanBytes) == 0) {
                continue;
            }
            changed = true;
            std::memcpy(shown, row, spanBytes);
            uint8_t* out = frame.rgba.data() + static_cast<size_t>(y) * rowBytes + from;
            for (int x = 0; x < x2 - x1; ++x) {
                out[4 * x + 0] = row[4 * x + 2];
                out[4 * x + 1] = row[4 * x + 1];
                out[4 * x + 2] = row[4 * x + 0];
                out[4 * x + 3] = row[4 * x + 3];
            }
        }
    }
    return changed;
}

// Saves the posted frames as PNG files on a thread of its own, in the order posted. At most
// kQueued frames wait to be written: a post that finds the queue full waits for room, so that no
// frame is lost. A frame the same as the one before is written from the same PNG bytes.
class FrameSaver {
public:
    struct Job {
        std::string path;
        int width = 0;
        int height = 0;
        // The frame's R, G, B, A bytes; null for a frame the same as the one saved before it.
        std::shared_ptr<const std::vector<uint8_t>> rgba;
    };

    ~FrameSaver()
    {
        Finish();
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        lock.unlock();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void Save(Job job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
        changed_.wait(lock, [this] { return jobs_.size() < kQueued; });
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }

    // Waits until every frame handed over is written; says how many were not saved since it last
    // said so (the first of them was said when it failed).
    void Finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.empty() && !writing_; });
        const unsigned dropped = dropped_ - countReported_;
        if (dropped > 0) {
            countReported_ += dropped;
            lock.unlock();
            Report("Screen: " + std::to_string(dropped) + (dropped == 1 ? " frame" : " frames") + " not saved");
        }
    }

private:
    static constexpr size_t kQueued = 4;

    // On standard error and in the system log.
    static void Report(const std::string& text)
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        Slogf(0, 6, "%s", text.c_str());
    }

    void Run()
    {
        std::string png;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            writing_ = true;
            changed_.notify_all();
            lock.unlock();

            if (job.rgba) {
                png = EncodePng(job.width, job.height, job.rgba->data(), static_cast<size_t>(job.width) * 4);
            }
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(job.path).parent_path(), error);
            std::string failure = png.empty() ? "the frame could not be encoded" : "";
            if (!png.empty()) {
                errno = 0;
                if (std::FILE* file = std::fopen(job.path.c_str(), "wb")) {
                    const size_t written = std::fwrite(png.data(), 1, png.size(), file);
                    const int writeError = errno;
                    if (std::fclose(file) != 0 || written != png.size()) {
                        failure = std::strerror(written != png.size() && writeError != 0 ? writeError : errno);
                    }
                } else {
                    failure = std::strerror(errno);
                }
            }
            if (!failure.empty() && ++dropped_ == countReported_ + 1) {
                Report("Screen: frame " + job.path + " not saved (" + failure +
                       "); frames not saved are counted when saving ends");
            }

            lock.lock();
            writing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool writing_ = false;
    bool stop_ = false;
    // Frames not saved since the process started, and how many of them were counted in a report.
    // The saving thread changes the first alone; the second changes under the mutex, once
    // nothing is being written.
    std::atomic<unsigned> dropped_{0};
    std::atomic<unsigned> countReported_{0};
    std::thread thread_;
};

FrameSaver& Saver()
{
    static FrameSaver saver;
    return saver;
}

// The job that saves the frame just captured as the file of its number, when DEVICE_FRAMES_DIR
// names a folder; false when it does not.
bool SaveJob(bool changed, int number, FrameSaver::Job& job)
{
    const char* folder = std::getenv("DEVICE_FRAMES_DIR");
    if (!folder || !*folder) {
        display.lastSaved = false;
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", number);
    job.path = std::string(folder) + name;
    job.width = display.last.width;
    job.height = display.last.height;
    if (changed || !display.lastSaved) {
        job.rgba = std::make_shared<const std::vector<uint8_t>>(display.last.rgba);
    }
    display.lastSaved = true;
    return true;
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
    DisplayFrame observed;
    std::function<void(const DisplayFrame&)> observer;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        const bool changed = Capture(*window, *buffer, count, dirtyRects);
        const int number = ++display.posts;
        observer = display.observer;
        if (observer) {
            observed = display.last;
        }
        // Handed over under the lock, so that the saver takes the frames in the order of their
        // posts (a frame without pixels of its own is written as the one before it). The saver's
        // thread never takes this lock.
        FrameSaver::Job job;
        if (SaveJob(changed, number, job)) {
            Saver().Save(std::move(job));
        }
    }
    if (observer) {
        observer(observed);
    }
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
