// One run through every screen at 800 x 480, as a person at the panel would go: waiting, the
// package list, confirming, the install with its password keypad and progress, the result with
// its countdown, a failed result, the flash format and the factory-reset question. With
// DEVICE_FRAMES_DIR set, every posted frame is saved there as a PNG.

#include "tests/ui/PackageMaker.h"
#include "tests/ui/UITest.h"

#include "bootloader/install/InstallerManager.h"
#include "platform/NameRegistry.h"
#include "platform/Screen.h"

namespace UITests {
namespace {

class UIWalkthroughTest : public UITest {};

TEST_F(UIWalkthroughTest, EveryScreenOnce)
{
    WriteSimplePackage("/mnt/stick/Release-4.7.ov1");
    WriteSimplePackage("/mnt/stick/Release-4.8.ov1", "2468");
    TestSupport::StdoutCapture quiet;
    Boot::UIManager& ui = UI(1);
    Boot::InstallerManager installer(&ui);
    ui.SetInstallerManager(&installer);

    EXPECT_EQ(ui.ShowWaitScreen(), 1);
    EXPECT_TRUE(Platform::IsNameAttached("stoplogo"));

    InputScript script;
    // Down to the second package, play, install.
    script.Buttons({4, 2, 3});
    // The password 2468: the keypad starts on '1'.
    script.Buttons({4, 2, 4, 4, 2, 4, 4, 2, 4, 4, 2});
    // Down to Enter (from '8': '9', '0', Enter) and enter.
    script.Buttons({4, 4, 4, 2});
    script.Start();
    ui.RunFileSelection({{"Release-4.7.ov1", "/mnt/stick/Release-4.7.ov1"},
                         {"Release-4.8.ov1", "/mnt/stick/Release-4.8.ov1"}});
    EXPECT_EQ(ui.SelectedIndex(), 1);
    EXPECT_EQ(ui.StatusCode(), 1);

    EXPECT_EQ(ui.ShowResultScreen(), 0);
    EXPECT_TRUE(Drew("Success"));
    EXPECT_TRUE(Drew("Rebooting in 1 Seconds..."));

    ui.SetStatusCode(309);
    EXPECT_EQ(ui.ShowResultScreen(), 0);
    EXPECT_TRUE(Drew("Password Incorrect"));
    EXPECT_TRUE(Drew("309"));

    EXPECT_EQ(ui.RunFormatScreen(), 1);
    EXPECT_TRUE(Drew("Formatting: Formatting File System..."));

    InputScript leave;
    leave.Button(1).Start();
    EXPECT_EQ(ui.RunFactoryResetScreen(), 0);
    EXPECT_GT(Platform::Display::PostCount(), 30);
}

}  // namespace
}  // namespace UITests
