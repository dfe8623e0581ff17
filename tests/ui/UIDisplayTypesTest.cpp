// The display types scripts/run.sh offers, read from the UI's table before anything is built,
// are exactly those an M2 device (which the bootloader always runs as) shows with a button a
// person can press, each with the panel of its layout.

#include "CoreSystem/HardwareManager.h"
#include "bootloader/ui/UIManager.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FactoryData.h"
#include "tests/support/HostFiles.h"
#include "tests/support/HostProgram.h"
#include "tests/support/M2DeviceTest.h"

#include <string>

namespace UITests {
namespace {

using CoreSystem::Hardware::Manager;

class UIDisplayTypesTest : public TestSupport::M2DeviceTest {
protected:
    // The layout an M2 device with this display code in its factory data shows.
    Boot::UIManager::Layout ShownLayout(uint32_t displayCode)
    {
        Platform::FactoryData data;
        data.displayCode = displayCode;
        std::string error;
        EXPECT_TRUE(data.Save(error)) << error;
        Manager::ResetForTest();
        Platform::InstallCoreHardware();
        const auto& table = Boot::UIManager::LayoutTable();
        const auto found = table.find(Manager::GetDisplayType());
        return found != table.end() ? found->second : table.at(0);
    }

    // Whether a person can press a button of the layout: by its key, or by a touch on the panel.
    static bool HasButtons(const Boot::UIManager::Layout& layout)
    {
        for (int button = 1; button <= 5; ++button) {
            Boot::UIManager::ButtonReach reach;
            if (!Boot::UIManager::ReachButton(layout, button, reach)) {
                continue;
            }
            const bool onPanel = reach.touch.x >= 0 && reach.touch.y >= 0 && reach.touch.x < layout.width &&
                                 reach.touch.y < layout.height;
            if (reach.hasKey || (reach.hasTouch && onPanel)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(UIDisplayTypesTest, TheRunScriptOffersTheTypesWithButtonsOnTheM2)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << "scripts/run.sh starts run-device without an emulator; a cross build cannot run it";
    }
    std::string expected;
    for (uint32_t code = 0; code <= 254; ++code) {
        const Boot::UIManager::Layout layout = ShownLayout(code);
        if (HasButtons(layout)) {
            expected += std::to_string(code) + " " + std::to_string(layout.width) + "x" +
                        std::to_string(layout.height) + "\n";
        }
    }
    const std::string output = Root() + "/.host/display-types.txt";
    ASSERT_EQ(TestSupport::RunHostProgram({"/usr/bin/env", "RUN_DEVICE=" RUN_DEVICE_PROGRAM, "/bin/bash", RUN_SCRIPT,
                                              "--list-display-types"},
                                             output), 0)
        << TestSupport::ReadHostFile(output);
    EXPECT_EQ(TestSupport::ReadHostFile(output), expected);
}

}  // namespace
}  // namespace UITests
