#pragma once
// Base of the UI tests: a fresh simulated M2 device (factory identity, input FIFOs, the flash
// tools), a UI manager made on demand, a person's touches and key presses played into the input
// FIFOs on the virtual clock, and the posted frames to look at.

#include "bootloader/ui/UIManager.h"
#include "tests/support/Deadline.h"
#include "tests/support/M2DeviceTest.h"
#include "tests/support/ManifestBytes.h"
#include "tests/support/Md5.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace UITests {

// Touches and key presses, one after another, a fixed stretch of device time apart, written into
// the input FIFOs by the virtual clock while the UI waits for input.
class InputScript {
public:
    explicit InputScript(std::chrono::milliseconds gap = std::chrono::milliseconds(1000)) : gap_(gap) {}

    InputScript& Tap(int x, int y);
    InputScript& Press(int x, int y);
    InputScript& Move(int x, int y);
    InputScript& Release(int x, int y);
    // A key pressed and released.
    InputScript& Key(uint16_t mask);
    // Taps the middle of a layout button (1 to 5) of the 800 x 480 side layout (display type 1).
    InputScript& Button(int button);
    InputScript& Buttons(std::initializer_list<int> buttons);

    // Schedules every step, the first one gap from now.
    void Start();

private:
    std::chrono::milliseconds gap_;
    std::vector<std::function<void()>> steps_;
};

class UITest : public TestSupport::M2DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The rotation word of the screen-info file (before the UI manager is made).
    void WriteRotation(int32_t degrees);

    // The UI manager, made on first use with the layout of the display type.
    Boot::UIManager& UI(int displayType = 1);
    void DestroyUI() { ui_.reset(); }

    // Texts of the last frame, and whether one of them is exactly this.
    std::vector<std::string> Texts() const;
    bool Drew(const std::string& text) const;
    // Where the last frame drew a text (height 0 when it did not).
    Boot::UIManager::DrawnText Find(const std::string& text) const;

    // A pixel of the last posted frame at a drawing position (x from the left, y up from the
    // bottom of the drawing area), as 0xRRGGBBAA.
    uint32_t PixelAt(int x, int y) const;

    static constexpr uint32_t kBackground = 0x111111FF;

private:
    std::unique_ptr<Boot::UIManager> ui_;
    std::unique_ptr<TestSupport::ScopedEnvironment> bootstrap_;
    std::unique_ptr<TestSupport::Deadline> deadline_;
};

using TestSupport::Field;
using TestSupport::Manifest;
using TestSupport::Md5;
using TestSupport::Varint;

// Red, green and blue of a 0xRRGGBBAA pixel within a tolerance.
::testing::AssertionResult Near(uint32_t pixel, uint32_t expected, int tolerance = 8);

}  // namespace UITests
