// A stand-in for the bootloader behind the live program: it links its display the way the host
// program does (the simulated device's live link), posts one frame of a known pattern and then
// waits until its power is cut. FAKE_PANEL_SCREENS names the screens it shows, separated by
// ";": each is its window's name for one more post of the frame (the first post is unnamed when
// it is empty). With FAKE_PANEL_EXIT set it switches itself off once the posts are sent. At its start it writes its process id and its signal state (the
// "SigBlk" and "SigIgn" lines of /proc/self/status) to the device root's ".host/fake-panel".

#include "platform/DeviceRoot.h"
#include "platform/Screen.h"
#include "platform/simulation/LiveLink.h"
#include "tests/live/FakePanelPattern.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main()
{
    if (!Platform::LiveLink::InstallFromEnvironment()) {
        return 2;
    }
    {
        std::ifstream status("/proc/self/status");
        std::string state = "Pid: " + std::to_string(::getpid()) + "\n";
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, 7, "SigBlk:") == 0 || line.compare(0, 7, "SigIgn:") == 0) {
                state += line + "\n";
            }
        }
        const std::string path = Platform::MapPath("/.host/fake-panel");
        std::ofstream(path + ".new") << state;
        std::rename((path + ".new").c_str(), path.c_str());
    }
    Platform::ScreenContext* context = nullptr;
    Platform::ScreenWindow* window = nullptr;
    Platform::ScreenCreateContext(&context, Platform::kScreenApplicationContext);
    Platform::ScreenCreateWindow(&window, context);
    Platform::ScreenCreateWindowBuffers(window, 2);
    void* buffers[2] = {nullptr, nullptr};
    Platform::ScreenGetWindowPropertyPv(window, Platform::kScreenPropertyRenderBuffers, buffers);
    auto* buffer = static_cast<Platform::ScreenBuffer*>(buffers[0]);
    void* pixels = nullptr;
    Platform::ScreenGetBufferPropertyPv(buffer, Platform::kScreenPropertyPointer, &pixels);
    int size[2] = {0, 0};
    Platform::ScreenGetBufferPropertyIv(buffer, Platform::kScreenPropertyBufferSize, size);
    auto* bytes = static_cast<uint8_t*>(pixels);
    // The buffer holds B, G, R, A.
    for (int y = 0; y < size[1]; ++y) {
        for (int x = 0; x < size[0]; ++x) {
            const uint32_t rgba = TestSupport::FakePanelPixel(x, y);
            uint8_t* p = bytes + (static_cast<size_t>(y) * size[0] + x) * 4;
            p[0] = static_cast<uint8_t>(rgba >> 8);
            p[1] = static_cast<uint8_t>(rgba >> 16);
            p[2] = static_cast<uint8_t>(rgba >> 24);
            p[3] = static_cast<uint8_t>(rgba);
        }
    }
    int whole[4] = {0, 0, size[0], size[1]};
    const char* screens = std::getenv("FAKE_PANEL_SCREENS");
    std::string names = screens ? screens : "";
    for (;;) {
        const size_t end = names.find(';');
        const std::string name = names.substr(0, end);
        Platform::ScreenSetWindowPropertyCv(window, Platform::kScreenPropertyIdString, static_cast<int>(name.size()),
                                            name.c_str());
        Platform::ScreenPostWindow(window, buffer, 1, whole, 0);
        if (end == std::string::npos) {
            break;
        }
        names.erase(0, end + 1);
        // Each screen is sent before the next replaces it.
        Platform::LiveLink::Stop();
        Platform::LiveLink::InstallFromEnvironment();
    }
    if (std::getenv("FAKE_PANEL_EXIT")) {
        Platform::LiveLink::Stop();
        std::_Exit(0);
    }
    for (;;) {
        ::pause();
    }
}
