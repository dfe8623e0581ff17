// "/dev/touch-dura" is both the UICO driver that takes tunes and the touch input the input queue
// reads: with the driver registered, touch records written into the input node still reach the
// queue, and the queue's reader still ends when it is stopped.

#include "tests/support/BootImageTest.h"

#include "CoreSystem/M2InputQueue.h"
#include "platform/simulation/FirmwareTargets.h"
#include "platform/simulation/InputDevices.h"
#include "tests/support/Eventually.h"

#include <fcntl.h>

#include <deque>

namespace BootImageTests {
namespace {

class TouchDeviceTest : public TestSupport::DeviceTest {};

TEST_F(TouchDeviceTest, InputQueueReadsTouchesThroughTheRegisteredDriver)
{
    auto uico = Platform::InstallUicoTouch();
    {
        CoreSystem::M2InputQueue queue(true);
        queue.StartTouchThread();
        ASSERT_TRUE(Platform::InputDevices::Tap(120, 340));
        std::deque<CoreSystem::InputEvent> seen;
        TestSupport::Eventually([&] {
            queue.CopyQueue(seen);
            return seen.size() >= 2;
        });
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ(CoreSystem::InputEvent::kTouch, seen[0].kind);
        EXPECT_EQ(120, seen[0].x);
        EXPECT_EQ(340, seen[0].y);
        // The destructor stops and joins the reader although no more records come.
    }
    EXPECT_GE(uico->OpenCount(), 1);
    EXPECT_TRUE(uico->Log().empty());
}

TEST_F(TouchDeviceTest, TheDriverOpensOnlyWhileItRuns)
{
    Platform::InstallUicoTouch(false);
    EXPECT_LT(Platform::Open("/dev/touch-dura", O_RDWR), 0);
    EXPECT_EQ(ENOENT, errno);
    Platform::System("touch-dura");
    int descriptor = Platform::Open("/dev/touch-dura", O_RDWR);
    EXPECT_GE(descriptor, Platform::kFirstDeviceDescriptor);
    Platform::Close(descriptor);
    Platform::System("slay touch-dura");
    EXPECT_LT(Platform::Open("/dev/touch-dura", O_RDWR), 0);
}

}  // namespace
}  // namespace BootImageTests
