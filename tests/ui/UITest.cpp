/*
 * Supplies the fixture and input helpers that the UI tests share. InputScript gathers touches and
 * key presses as closures without writing anything, and Start hands them to the virtual clock one
 * gap apart, so they reach the input FIFOs while a screen loop is waiting. UITest::SetUp arms a
 * deadline, builds the simulated device with its touch node and folders, and TearDown frees the UI
 * manager before the device goes away. UI makes the manager only on its first call. The other
 * helpers read texts and pixels from the last posted frame.
 */
#include "tests/ui/UITest.h"

#include "CoreSystem/HardwareManager.h"
#include "platform/Clock.h"
#include "platform/Programs.h"
#include "platform/Screen.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"

#include <cstdio>
#include <cstdlib>

namespace UITests {

using Platform::InputDevices;

// Each step only captures its coordinates here; nothing reaches the input device until Start has
// scheduled it and the clock reaches its time.
InputScript& InputScript::Tap(int x, int y)
{
    steps_.push_back([x, y] { InputDevices::Tap(x, y); });
    return *this;
}

InputScript& InputScript::Press(int x, int y)
{
    steps_.push_back([x, y] { InputDevices::WriteTouch(1, x, y); });
    return *this;
}

InputScript& InputScript::Move(int x, int y)
{
    steps_.push_back([x, y] { InputDevices::WriteTouch(4, x, y); });
    return *this;
}

InputScript& InputScript::Release(int x, int y)
{
    steps_.push_back([x, y] { InputDevices::WriteTouch(32, x, y); });
    return *this;
}

InputScript& InputScript::Key(uint16_t mask)
{
    steps_.push_back([mask] { InputDevices::PressKey(mask); });
    return *this;
}

InputScript& InputScript::Button(int button)
{
    // Buttons are counted from 1 into the buttons of layout entry 1; the tap lands 30 past the
    // button's corner, inside its icon.
    const Boot::UIManager::Button& b = Boot::UIManager::LayoutTable().at(1).buttons[button - 1];
    return Tap(b.x + 30, b.y + 30);
}

InputScript& InputScript::Buttons(std::initializer_list<int> buttons)
{
    for (int button : buttons) {
        Button(button);
    }
    return *this;
}

void InputScript::Start()
{
    // The first step comes one gap after now rather than at once, so the UI is already waiting;
    // with the default 1000 ms gap, three steps land at 1 s, 2 s and 3 s.
    std::chrono::milliseconds at = gap_;
    for (std::function<void()>& step : steps_) {
        Platform::Clock::After(at, step);
        at += gap_;
    }
    // Clearing the list means a second Start schedules only the steps added since the last one.
    steps_.clear();
}

void UITest::SetUp()
{
    // A screen's loop waits for the person's input: one that missed its input would wait for good.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The deadline is made before the base SetUp and freed last in TearDown, so it also covers a
    // setup or teardown that hangs.
    deadline_ = std::make_unique<TestSupport::Deadline>(
        std::string("the screens of ") + test->test_suite_name() + "." + test->name() + " to end");
    M2DeviceTest::SetUp();
    // Tests that need a version put their own ScopedEnvironment on top of this one for their own
    // scope.
    bootstrap_ = std::make_unique<TestSupport::ScopedEnvironment>("BOOTSTRAP_VERSION", nullptr);
    Platform::InstallSimulatedDevice();
    // The touch driver's node, which start-up would make.
    Platform::CreateNode(InputDevices::kTouchNode);
    MakeFolder("/fs/etfs");
    MakeFolder("/mnt/stick");
}

void UITest::TearDown()
{
    // The manager goes first, while the simulated device it draws to and reads input from still
    // exists.
    ui_.reset();
    bootstrap_.reset();
    M2DeviceTest::TearDown();
    deadline_.reset();
}

void UITest::WriteRotation(int32_t degrees)
{
    // Three 32-bit words, rotation first, written as their raw bytes in host order: a 12-byte
    // file.
    const int32_t words[3] = {degrees, 0, 0};
    WriteFile("/fs/etfs/config/config0/BootLogo/screenInfo", std::string(reinterpret_cast<const char*>(words), sizeof words));
}

Boot::UIManager& UITest::UI(int displayType)
{
    // The display type takes effect only on the first call; later calls return the same manager
    // whatever they pass, so a test must call DestroyUI before choosing another layout.
    if (!ui_) {
        ui_ = std::make_unique<Boot::UIManager>(nullptr);
        ui_->SelectLayout(displayType);
    }
    return *ui_;
}

std::vector<std::string> UITest::Texts() const
{
    std::vector<std::string> texts;
    for (const Boot::UIManager::DrawnText& drawn : ui_->LastFrameTexts()) {
        texts.push_back(drawn.text);
    }
    return texts;
}

bool UITest::Drew(const std::string& text) const
{
    // This relies on the default DrawnText that Find returns when nothing matches having height 0.
    return Find(text).height != 0.0;
}

Boot::UIManager::DrawnText UITest::Find(const std::string& text) const
{
    for (const Boot::UIManager::DrawnText& drawn : ui_->LastFrameTexts()) {
        if (drawn.text == text) {
            return drawn;
        }
    }
    return Boot::UIManager::DrawnText();
}

uint32_t UITest::PixelAt(int x, int y) const
{
    Platform::DisplayFrame frame = Platform::Display::LastFrame();
    // Frame rows count down from the top while drawing y counts up, so rows are flipped: with
    // height 480, y 50 reads row 429.
    return frame.Pixel(x, frame.height - 1 - y);
}

::testing::AssertionResult Near(uint32_t pixel, uint32_t expected, int tolerance)
{
    // Shifts 24, 16 and 8 cover red, green and blue; the alpha byte is never compared. The first
    // channel outside the tolerance fails the check.
    for (int shift = 24; shift >= 8; shift -= 8) {
        int a = static_cast<int>((pixel >> shift) & 0xFF);
        int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "pixel %08X, expected %08X", pixel, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace UITests
