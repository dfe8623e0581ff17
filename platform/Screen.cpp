/*
 * Implements the screen calls over in-memory records. Contexts and windows are owned by the shared
 * display state and each buffer by its window, while callers hold raw pointers into them. Every
 * call that touches the display state holds displayMutex, except the two buffer property getters,
 * which read only the buffer. The expected order is: context, window, buffer size, buffers, render
 * buffers and their pixel pointers, drawing, then post. A post captures the visible area into the
 * display's last frame, counts the post, and hands a save job on while locked. It calls the test
 * observer only after unlocking.
 */
#include "platform/Screen.h"

#include "platform/FrameSaver.h"
#include "platform/ScreenInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform {
namespace ScreenInternal {

std::mutex displayMutex;
DisplayState display;

}  // namespace ScreenInternal

using namespace ScreenInternal;

namespace {

// The size is read lazily: panelWidth 0 means unset, so DEVICE_DISPLAY_SIZE is consulted only
// then. "1024x600" gives 1024x600, while a missing variable, "abc" or "0x480" leaves 800x480.
// Callers hold displayMutex.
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
    // The setter keeps rotation in 0..359, so only 90 and 270 swap the panel's sides.
    bool turned = window.rotation == 90 || window.rotation == 270;
    const int width = std::min(buffer.width, turned ? panelHeight : panelWidth);
    const int height = std::min(buffer.height, turned ? panelWidth : panelHeight);
    // The captured rows are the last height rows of the buffer, and columns are cut from the
    // right. With a buffer 600 high and a panel 480 high, firstRow is 120 and buffer rows 120..599
    // become frame rows 0..479.
    const int firstRow = buffer.height - height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t size = rowBytes * static_cast<size_t>(height);
    DisplayFrame& frame = display.last;
    // A new captured size, including the first post, zeroes both copies and forces a full capture
    // in which every row is copied without comparing.
    const bool whole = frame.width != width || frame.height != height || display.shown.size() != size;
    if (whole) {
        frame.width = width;
        frame.height = height;
        frame.rgba.assign(size, 0);
        display.shown.assign(size, 0);
    }
    // The whole area in buffer coordinates, so that it goes through the same clipping as a named
    // rectangle (y1 becomes 0).
    const int all[4] = {0, firstRow, width, height};
    if (whole || count <= 0 || !dirtyRects) {
        count = 1;
        dirtyRects = all;
    }
    bool changed = whole;
    for (int r = 0; r < count; ++r) {
        const int* rect = dirtyRects + 4 * r;
        // dirtyRects holds count groups of x, y, width, height. An empty or negative one is
        // skipped.
        if (rect[2] <= 0 || rect[3] <= 0) {
            continue;
        }
        // The rectangle within the captured area, in its rows and columns.
        const int x1 = std::max(rect[0], 0);
        // Clipped in long long so that x plus width cannot overflow int. With width 800 and
        // firstRow 0, rect {700, 100, 200, 50} gives x1 700, x2 800, y1 100 and y2 150.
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
            // On a partial post only spans that differ from shown are copied. An unchanged span
            // leaves changed as it was.
            if (!whole && std::memcmp(row, shown, spanBytes) == 0) {
                continue;
            }
            changed = true;
            std::memcpy(shown, row, spanBytes);
            uint8_t* out = frame.rgba.data() + static_cast<size_t>(y) * rowBytes + from;
            for (int x = 0; x < x2 - x1; ++x) {
                // Swaps bytes 0 and 2: the buffer holds B, G, R, A per pixel, and the frame holds
                // R, G, B, A.
                out[4 * x + 0] = row[4 * x + 2];
                out[4 * x + 1] = row[4 * x + 1];
                out[4 * x + 2] = row[4 * x + 0];
                out[4 * x + 3] = row[4 * x + 3];
            }
        }
    }
    return changed;
}

}  // namespace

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
    // A new window starts with both its size and its buffer size at the panel's size, and it
    // replaces any earlier window as display.window.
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
    // A listed property fails with EIO before anything is checked or stored, even one this call
    // would reject with EINVAL.
    if (display.failingProperties.count(property)) {
        return Fail(EIO);
    }
    switch (property) {
    case kScreenPropertyUsage: window->usage = values[0]; return 0;
    case kScreenPropertyFormat: window->format = values[0]; return 0;
    case kScreenPropertyTransparency: window->transparency = values[0]; return 0;
    case kScreenPropertyZorder: window->zorder = values[0]; return 0;
    case kScreenPropertyRotation:
        // Any multiple of 90 is accepted, negatives too: -90 becomes ((-90 % 360) + 360) % 360 =
        // 270, and 450 becomes 90.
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

int ScreenSetWindowPropertyCv(ScreenWindow* window, int property, int length, const char* values)
{
    if (!window || !values) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    if (display.failingProperties.count(property)) {
        return Fail(EIO);
    }
    if (property != kScreenPropertyIdString) {
        return Fail(EINVAL);
    }
    // With length > 0 the text stops at the first zero byte within length bytes; otherwise values
    // must be zero-terminated.
    window->idString = length > 0 ? std::string(values, ::strnlen(values, static_cast<size_t>(length))) : std::string(values);
    return 0;
}

int ScreenCreateWindowBuffers(ScreenWindow* window, int count)
{
    if (!window || count <= 0) {
        return Fail(EINVAL);
    }
    std::lock_guard<std::mutex> lock(displayMutex);
    // Buffers take bufferSize as it stands now, and a later change does not resize them. An unset
    // or non-positive size fails with ENOMEM, as does failBuffers.
    if (display.failBuffers || window->bufferSize[0] <= 0 || window->bufferSize[1] <= 0) {
        return Fail(ENOMEM);
    }
    // Earlier buffers are destroyed here, so render buffer and pixel pointers must be fetched
    // again after a second call.
    window->buffers.clear();
    for (int i = 0; i < count; ++i) {
        auto buffer = std::make_unique<ScreenBuffer>();
        buffer->width = window->bufferSize[0];
        buffer->height = window->bufferSize[1];
        // Rows are packed at 4 bytes per pixel with no padding: 800 wide gives a stride of 3200,
        // and 800 x 480 gives 1,536,000 bytes.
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
    // values must hold two entries. With a single buffer the second is null.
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
    // The buffer's own pixel storage, valid while the window keeps this buffer.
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
    // Filled under the lock only when an observer is set, so that the observer runs with
    // displayMutex released.
    DisplayFrame observed;
    std::function<void(const DisplayFrame&)> observer;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        const bool changed = Capture(*window, *buffer, count, dirtyRects);
        display.last.windowId = window->idString;
        // This post's number, 1 for the first, counted whether or not the frame changed.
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

}  // namespace Platform
