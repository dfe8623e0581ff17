// The input script (DEVICE_INPUT_SCRIPT): a text of timed taps, key presses and layout buttons,
// read whole and then played into the touch and key nodes on the clock seam. The target parses
// the input and, when it is taken, plays it: the nodes are emptied after every step as a program
// that takes its input would, and the virtual clock jumps ahead in growing steps so that far
// waits come due too.

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"

#include "platform/Clock.h"
#include "platform/DeviceRoot.h"
#include "platform/LayoutButtons.h"
#include "platform/Programs.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Platform::InputDevices;

// Clock steps: 10 ms doubled up to about four months of device time in all.
constexpr int kSteps = 31;

void Drain(const char* node)
{
    int descriptor = ::open(Platform::MapPath(node).c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        return;
    }
    char buffer[512];
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
    ::close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("input_script");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::ScratchDevice::ResetDevice();
    InputDevices::Install();
    Platform::CreateNode(InputDevices::kTouchNode);
    // Buttons 1 and 2 are keys, the others taps, as on a display with two front keys.
    Platform::LayoutButtons::SetFinder([](int button, bool touch, Platform::LayoutButtons::Action& action) {
        action.key = !touch && button <= 2;
        action.mask = static_cast<uint16_t>(1u << button);
        action.x = 100 * button;
        action.y = 50;
        return true;
    });

    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Platform::InputScript::Parse(text, error)) {
        std::chrono::nanoseconds step = std::chrono::milliseconds(10);
        for (int i = 0; i < kSteps; ++i) {
            Drain(InputDevices::kTouchNode);
            Drain(InputDevices::kKeyNode);
            Platform::Clock::SetVirtualNow(Platform::Clock::Monotonic() + step);
            step *= 2;
        }
    } else if (error.empty()) {
        Fuzz::Finding("a script refused without a reason");
    }
    Platform::InputScript::Stop();
    Platform::LayoutButtons::SetFinder(nullptr);
    return 0;
}
