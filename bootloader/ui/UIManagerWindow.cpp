// The UI manager's window: creation with the display's rotation, and the frames drawn into its
// first render buffer.

#include "bootloader/ui/UIManager.h"

#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "platform/NameRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace Boot {

namespace {

void Report(const char* text)
{
    std::cout << text << std::endl;
}

}  // namespace

void UIManager::ReadScreenInfo()
{
    std::string name = "config0/BootLogo/screenInfo";
    std::FILE* file = Platform::DeviceFiles::OpenStream(CoreSystem::Utilities::GetConfigPath(name), "rb");
    if (!file) {
        return;
    }
    // The words as they stand, in the processor's byte order; what the file lacks stays 0.
    size_t got = std::fread(screenInfo_, 1, sizeof screenInfo_, file);
    (void)got;
    std::fclose(file);
}

void UIManager::CreateWindow()
{
    using namespace Platform;
    ScreenCreateContext(&context_, kScreenApplicationContext);
    ScreenCreateWindow(&window_, context_);

    const int usage = kScreenUsageNative;
    const int format = kScreenFormatRgba8888;
    const int transparency = kScreenTransparencyNone;
    const int zorder = 2;
    ScreenSetWindowPropertyIv(window_, kScreenPropertyUsage, &usage);
    ScreenSetWindowPropertyIv(window_, kScreenPropertyFormat, &format);
    ScreenSetWindowPropertyIv(window_, kScreenPropertyTransparency, &transparency);
    if (ScreenSetWindowPropertyIv(window_, kScreenPropertyZorder, &zorder) != 0) {
        Report("ERROR: SCREEN_PROPERTY_ZORDER");
    }

    int size[2] = {0, 0};
    if (ScreenGetWindowPropertyIv(window_, kScreenPropertySize, size) != 0) {
        Report("ERROR: Get SCREEN_PROPERTY_SIZE");
    }
    windowWidth_ = size[0];
    windowHeight_ = size[1];

    ReadScreenInfo();
    if (ScreenSetWindowPropertyIv(window_, kScreenPropertyRotation, &screenInfo_[0]) != 0) {
        Report("ERROR: SCREEN_PROPERTY_ROTATION");
    }

    const int rotation = screenInfo_[0];
    if (rotation == 90 || rotation == 270) {
        // Turned on its side the drawing area swaps its sides, and the window becomes square.
        logicalWidth_ = windowHeight_;
        logicalHeight_ = windowWidth_;
        const int panelHeight = windowHeight_;
        const int side = std::max(windowWidth_, windowHeight_);
        windowWidth_ = side;
        windowHeight_ = side;
        if (rotation == 270) {
            const int position[2] = {0, panelHeight - side};
            ScreenSetWindowPropertyIv(window_, kScreenPropertyPosition, position);
        }
    } else {
        logicalWidth_ = windowWidth_;
        logicalHeight_ = windowHeight_;
    }

    const int bufferSize[2] = {windowWidth_, windowHeight_};
    if (ScreenSetWindowPropertyIv(window_, kScreenPropertyBufferSize, bufferSize) != 0) {
        Report("ERROR: Set SCREEN_PROPERTY_BUFFER_SIZE");
    }
    if (ScreenSetWindowPropertyIv(window_, kScreenPropertySize, bufferSize) != 0) {
        Report("ERROR: SCREEN_PROPERTY_SIZE");
    }
    ScreenCreateWindowBuffers(window_, 2);
}

bool UIManager::BeginFrame()
{
    frameOnLayer_ = false;
    bufferOnLayer_ = false;
    return StartFrame(true);
}

bool UIManager::StartFrame(bool clear)
{
    using namespace Platform;
    frameTexts_.clear();
    void* buffers[2] = {nullptr, nullptr};
    ScreenGetWindowPropertyPv(window_, kScreenPropertyRenderBuffers, buffers);
    renderBuffers_[0] = static_cast<ScreenBuffer*>(buffers[0]);
    renderBuffers_[1] = static_cast<ScreenBuffer*>(buffers[1]);
    pixels_ = nullptr;
    ScreenGetBufferPropertyPv(renderBuffers_[0], kScreenPropertyPointer, &pixels_);
    int stride = 0;
    ScreenGetBufferPropertyIv(renderBuffers_[0], kScreenPropertyStride, &stride);
    if (!pixels_) {
        // No buffer to draw into (the window's buffers could not be made): skip the frame
        // rather than draw through a null pointer.
        return false;
    }
    // Draw no further than the buffer reaches: a window whose buffer size could not be set
    // keeps smaller buffers than its own size.
    int width = windowWidth_;
    int height = windowHeight_;
    int bufferSize[2] = {0, 0};
    if (ScreenGetBufferPropertyIv(renderBuffers_[0], kScreenPropertyBufferSize, bufferSize) == 0) {
        width = std::min(width, bufferSize[0]);
        height = std::min(height, bufferSize[1]);
    }
    if (width <= 0 || height <= 0 || stride < width * 4) {
        return false;
    }
    canvas_.Attach(static_cast<unsigned char*>(pixels_), static_cast<unsigned>(width),
                   static_cast<unsigned>(height), stride);
    frameWidth_ = width;
    frameHeight_ = height;
    frameStride_ = stride;
    // Until the frame turns out to start over its kept layer, the whole of it is new.
    frameWhole_ = true;
    if (clear) {
        canvas_.ClearAll(255, 255, 255, 255);
    }
    canvas_.ResetTransformations();
    canvas_.Scale(1.0, -1.0);
    canvas_.Translate(0.0, height);
    return true;
}

bool UIManager::BeginLayeredFrame(const std::string& key, bool& layerShown)
{
    layerShown = false;
    const bool wasOnLayer = bufferOnLayer_;
    frameOnLayer_ = false;
    bufferOnLayer_ = false;
    if (!StartFrame(false)) {
        return false;
    }
    if (!wasOnLayer || !layer_.kept || layer_.key != key || layer_.buffer != pixels_ ||
        layer_.width != frameWidth_ || layer_.height != frameHeight_ || layer_.stride != frameStride_) {
        layer_.kept = false;
        canvas_.ClearAll(255, 255, 255, 255);
        frameOnLayer_ = true;
        return true;
    }
    // The buffer is the layer with the last frame's changes over it: bring those pixels back.
    const Canvas::PixelBox& box = layer_.changed;
    if (!box.Empty()) {
        unsigned char* buffer = static_cast<unsigned char*>(pixels_);
        const size_t stride = static_cast<size_t>(frameStride_);
        const size_t from = static_cast<size_t>(box.x1) * 4;
        const size_t length = static_cast<size_t>(box.x2 - box.x1 + 1) * 4;
        for (int y = box.y1; y <= box.y2; ++y) {
            std::memcpy(buffer + static_cast<size_t>(y) * stride + from,
                        layer_.pixels.data() + static_cast<size_t>(y) * stride + from, length);
        }
    }
    frameTexts_ = layer_.texts;
    canvas_.ResetDrawnArea();
    frameOnLayer_ = true;
    frameWhole_ = false;
    frameRestored_ = box;
    layerShown = true;
    return true;
}

void UIManager::KeepLayer(const std::string& key)
{
    if (!frameOnLayer_) {
        return;
    }
    const size_t size = static_cast<size_t>(frameStride_) * static_cast<size_t>(frameHeight_);
    const unsigned char* buffer = static_cast<const unsigned char*>(pixels_);
    layer_.pixels.assign(buffer, buffer + size);
    layer_.texts = frameTexts_;
    layer_.key = key;
    layer_.buffer = pixels_;
    layer_.width = frameWidth_;
    layer_.height = frameHeight_;
    layer_.stride = frameStride_;
    layer_.kept = true;
    canvas_.ResetDrawnArea();
}

void UIManager::EndFrame()
{
    if (frameOnLayer_ && layer_.kept) {
        layer_.changed = canvas_.DrawnArea();
        bufferOnLayer_ = true;
    }
    frameOnLayer_ = false;
    // A frame over its kept layer changed only what it brought back of the layer and what it drew
    // since: the post names just that (an empty area when the frame changed nothing), so the
    // display need not look at the rest.
    int dirty[4] = {0, 0, windowWidth_, windowHeight_};
    if (!frameWhole_) {
        Canvas::PixelBox box = frameRestored_;
        box.Join(canvas_.DrawnArea());
        dirty[0] = box.Empty() ? 0 : box.x1;
        dirty[1] = box.Empty() ? 0 : box.y1;
        dirty[2] = box.Empty() ? 0 : box.x2 - box.x1 + 1;
        dirty[3] = box.Empty() ? 0 : box.y2 - box.y1 + 1;
    }
    Platform::ScreenPostWindow(window_, renderBuffers_[0], 1, dirty, Platform::kScreenWaitIdle);
    lastFrameTexts_ = frameTexts_;
    if (!logoStopped_) {
        // The name is the boot-logo program's signal to stop; it stays for the process's life.
        Platform::NameAttach("stoplogo");
        logoStopped_ = true;
    }
}

void UIManager::NameWindow(const std::string& name)
{
    if (name == windowName_) {
        return;
    }
    // The name only tells a watcher what is shown: a window that cannot carry it shows the same.
    if (Platform::ScreenSetWindowPropertyCv(window_, Platform::kScreenPropertyIdString, static_cast<int>(name.size()),
                                            name.c_str()) == 0) {
        windowName_ = name;
    }
}

void UIManager::DrawText(const DrawnText& text)
{
    for (const DrawnLine& line : text.lines) {
        canvas_.DrawText(line.x, line.y, line.text.c_str(), true, 0.0, 0.0);
    }
    frameTexts_.push_back(text);
}

}  // namespace Boot
