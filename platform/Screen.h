#pragma once
// The composited-window calls of the UI, in host form: one application window whose render
// buffers live in memory. The simulated display has a panel size (800 x 480 unless set, or
// DEVICE_DISPLAY_SIZE="WxH"), keeps the last posted frame, counts posts, and saves every posted
// frame as a PNG into the folder DEVICE_FRAMES_DIR (a host path) when that is set, upright as a
// person looking at the mounted panel sees it ("frame-0001.png" for the first post). The files
// are written on a thread of their own, a few frames behind the posts at most: a post waits for
// room rather than drop a frame, and FinishSavingFrames (or the end of the process) waits until
// every one is written.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct ScreenContext;
struct ScreenWindow;
struct ScreenBuffer;

// Property numbers and values, as the UI uses them.
enum ScreenProperty {
    kScreenPropertyBufferSize = 5,
    kScreenPropertyFormat = 14,
    kScreenPropertyIdString = 20,
    kScreenPropertyPointer = 34,
    kScreenPropertyPosition = 35,
    kScreenPropertyRenderBuffers = 37,
    kScreenPropertyRotation = 38,
    kScreenPropertySize = 40,
    kScreenPropertyStride = 44,
    kScreenPropertyTransparency = 46,
    kScreenPropertyUsage = 48,
    kScreenPropertyZorder = 54,
};
constexpr int kScreenApplicationContext = 0;
constexpr int kScreenUsageNative = 8;
constexpr int kScreenFormatRgba8888 = 8;
constexpr int kScreenTransparencyNone = 4;
constexpr int kScreenWaitIdle = 1;

// Each returns 0 on success, -1 with errno on failure.
int ScreenCreateContext(ScreenContext** context, int type);
int ScreenCreateWindow(ScreenWindow** window, ScreenContext* context);
int ScreenSetWindowPropertyIv(ScreenWindow* window, int property, const int* values);
int ScreenGetWindowPropertyIv(ScreenWindow* window, int property, int* values);
// A text property (the window's ID string): length bytes, or up to a terminating zero when the
// length is 0 or less.
int ScreenSetWindowPropertyCv(ScreenWindow* window, int property, int length, const char* values);
int ScreenGetWindowPropertyPv(ScreenWindow* window, int property, void** values);
int ScreenCreateWindowBuffers(ScreenWindow* window, int count);
int ScreenGetBufferPropertyPv(ScreenBuffer* buffer, int property, void** values);
int ScreenGetBufferPropertyIv(ScreenBuffer* buffer, int property, int* values);
int ScreenPostWindow(ScreenWindow* window, ScreenBuffer* buffer, int count, const int* dirtyRects, int flags);

// One posted frame as the person sees it: width x height pixels, R, G, B, A bytes, top row first.
struct DisplayFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // The window's ID string when it was posted (what the program named the window showing).
    std::string windowId;
    // The pixel at (x, y), y counted from the top row; 0 outside the frame.
    uint32_t Pixel(int x, int y) const;  // 0xRRGGBBAA
};

class Display {
public:
    static void SetPanelSize(int width, int height);
    // The property set fails while set (to test the UI's error lines).
    static void FailProperty(int property, bool fail);
    // The window's buffers cannot be made while set.
    static void FailBuffers(bool fail);

    static int PostCount();
    static DisplayFrame LastFrame();
    // Waits until every posted frame is saved.
    static void FinishSavingFrames();
    // Called with every posted frame, on the posting thread, while set (for tests); an empty
    // function stops it.
    static void SetPostObserver(std::function<void(const DisplayFrame&)> observer);
    // The window's state, for tests.
    static int Rotation();
    static void Position(int& x, int& y);
    static void BufferSize(int& width, int& height);

    static void Reset();
};

}  // namespace Platform
