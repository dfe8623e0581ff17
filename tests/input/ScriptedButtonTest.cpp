// Buttons named in an input script, played into the drivers' nodes and read back by the UI: on
// every display type, turned every way, each layout button reaches the UI as its own number,
// pressed by its key and tapped at its middle. And the UI's input queue tells the nodes when it
// has taken everything.

#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/M2InputQueue.h"
#include "bootloader/ui/ScriptedButtons.h"
#include "bootloader/ui/UIManager.h"
#include "platform/Clock.h"
#include "platform/InputReaders.h"
#include "platform/LayoutButtons.h"
#include "platform/Screen.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"
#include "platform/simulation/SimulatedDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/M2DeviceTest.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Platform::InputDevices;
using TestSupport::Eventually;
using Platform::InputScript;

class ScriptedButtonTest : public TestSupport::M2DeviceTest {
protected:
    void SetUp() override
    {
        M2DeviceTest::SetUp();
        Platform::InstallSimulatedDevice();
        Platform::CreateNode(InputDevices::kTouchNode);
        MakeFolder("/fs/etfs");
        Boot::RegisterScriptedButtons();
    }
    void TearDown() override
    {
        InputScript::Stop();
        Platform::LayoutButtons::SetFinder(nullptr);
        M2DeviceTest::TearDown();
    }
    void WriteRotation(int32_t degrees)
    {
        const int32_t words[3] = {degrees, 0, 0};
        WriteFile("/fs/etfs/config/config0/BootLogo/screenInfo",
                  std::string(reinterpret_cast<const char*>(words), sizeof words));
    }

private:
};

TEST_F(ScriptedButtonTest, EveryButtonReachesTheUIOnEveryDisplayAndRotation)
{
    struct Case {
        int displayType;
        int width, height;
        int rotation;
    } cases[] = {
        {1, 800, 480, 0},    {13, 800, 480, 90},   {15, 800, 480, 180}, {2, 800, 480, 270},
        {3, 800, 480, 90},   {16, 800, 480, 0},    {12, 800, 480, 270}, {10, 1280, 480, 0},
        {11, 1280, 768, 90}, {17, 1280, 800, 180}, {14, 640, 516, 270}, {1, 800, 480, 270},
    };
    const std::string script = "button 1\nbutton 2\nbutton 3\nbutton 4\nbutton 5\n"
                               "tap-button 1\ntap-button 2\ntap-button 3\ntap-button 4\ntap-button 5\n";
    const std::vector<int> expected = {1, 2, 3, 4, 6, 1, 2, 3, 4, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.displayType << " rotation " << c.rotation);
        Platform::Display::SetPanelSize(c.width, c.height);
        WriteRotation(c.rotation);
        Boot::UIManager ui(nullptr);
        ui.SelectLayout(c.displayType);
        ASSERT_EQ(ui.Rotation(), c.rotation);
        std::string error;
        ASSERT_TRUE(InputScript::Parse(script, error)) << error;
        std::vector<int> buttons;
        const auto end = Platform::Clock::Monotonic() + std::chrono::seconds(60);
        while (buttons.size() < expected.size() && Platform::Clock::Monotonic() < end) {
            if (int button = ui.PollButton()) {
                buttons.push_back(button);
            }
        }
        EXPECT_EQ(buttons, expected);
        InputScript::Stop();
    }
}

TEST_F(ScriptedButtonTest, AButtonWithoutAKeyIsTapped)
{
    using Reach = Boot::UIManager::ButtonReach;
    const Boot::UIManager::Layout& wide = Boot::UIManager::LayoutTable().at(10);
    Reach reach;
    ASSERT_TRUE(Boot::UIManager::ReachButton(wide, 5, reach));
    EXPECT_FALSE(reach.hasKey);
    ASSERT_TRUE(reach.hasTouch);
    EXPECT_EQ(Boot::UIManager::ButtonAtPoint(wide, reach.touch.x, reach.touch.y), 6);
    ASSERT_TRUE(Boot::UIManager::ReachButton(wide, 2, reach));
    EXPECT_TRUE(reach.hasKey);
    EXPECT_EQ(reach.key, 4096);
    EXPECT_FALSE(Boot::UIManager::ReachButton(wide, 6, reach));
    // Before any UI has chosen a layout there is nothing to reach.
    EXPECT_FALSE(Boot::UIManager::ReachShownButton(1, reach));
}

TEST_F(ScriptedButtonTest, TheQueueTellsTheNodesWhenTheUIHasTakenEverything)
{
    CoreSystem::M2InputQueue queue(true);
    queue.StartKeyThread();
    queue.StartTouchThread();
    EXPECT_TRUE(InputDevices::AllTaken());
    ASSERT_TRUE(InputDevices::PressKey(0x0010));
    ASSERT_TRUE(InputDevices::Tap(5, 6));
    // Read and processed, but not popped: not taken.
    ASSERT_TRUE(Eventually([&] {
        std::deque<CoreSystem::InputEvent> copy;
        queue.CopyQueue(copy);
        return copy.size() == 4;
    }));
    EXPECT_FALSE(InputDevices::AllTaken());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(queue.Pop(0).kind, CoreSystem::InputEvent::kNone);
    }
    EXPECT_FALSE(InputDevices::AllTaken());
    EXPECT_NE(queue.Pop(0).kind, CoreSystem::InputEvent::kNone);
    EXPECT_TRUE(Eventually([] { return InputDevices::AllTaken(); }));
    // A wait that found nothing is seen by the nodes; a pop that did not wait is no such wait.
    const auto before = Platform::InputReaders::LastWaitInVain();
    EXPECT_EQ(queue.Pop(0).kind, CoreSystem::InputEvent::kNone);
    EXPECT_EQ(Platform::InputReaders::LastWaitInVain(), before);
    EXPECT_EQ(queue.Pop(1).kind, CoreSystem::InputEvent::kNone);
    EXPECT_EQ(Platform::InputReaders::LastWaitInVain(), Platform::Clock::Monotonic());
}

}  // namespace
