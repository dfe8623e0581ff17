#include "tests/support/DeviceTest.h"

#include "platform/DeviceRoot.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

class DeviceRootTest : public TestSupport::DeviceTest {};

TEST_F(DeviceRootTest, MapsDevicePathsInsideTheRoot)
{
    struct Case {
        const char* device;
        const char* below;  // expected host path below the root
    } cases[] = {
        {"/fs/etfs/app/start.sh", "/fs/etfs/app/start.sh"},
        {"/mnt/stick/", "/mnt/stick/"},
        {"relative/name", "/relative/name"},
        {"/tmp/./a//b", "/tmp/a/b"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/fs/etfs/../../../../x", "/x"},
        {"/", "/"},
        {"//tmp//USB_a_b.txt", "/tmp/USB_a_b.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::MapPath(c.device), Root() + c.below) << c.device;
    }
    EXPECT_EQ(Platform::MapPath(""), "");
}

TEST_F(DeviceRootTest, UnmapsHostPathsBackToDevicePaths)
{
    EXPECT_EQ(Platform::UnmapPath(Platform::MapPath("/fs/etfs/a")), "/fs/etfs/a");
    EXPECT_EQ(Platform::UnmapPath(Root()), "/");
    EXPECT_EQ(Platform::UnmapPath("/elsewhere/file"), "/elsewhere/file");
    // A sibling folder whose name merely starts like the root is not inside it.
    EXPECT_EQ(Platform::UnmapPath(Root() + "-other/x"), Root() + "-other/x");
}

// Readers on other threads (a driver's thread mapping a path) while the root is set anew: each
// reading is one whole root, never a mix. ThreadSanitizer checks this case for a race too.
TEST_F(DeviceRootTest, AReaderSeesOneWholeRootWhileAnotherThreadSetsIt)
{
    const std::string first = Root() + "/a-first-root-with-a-name-too-long-for-a-short-string";
    const std::string second = Root() + "/the-second-root-with-a-name-too-long-for-a-short-string";
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 2000; ++i) {
            Platform::SetDeviceRoot(i % 2 ? first : second);
        }
        done = true;
    });
    int mixed = 0;
    int readings = 0;
    while (!done || readings < 100) {
        const std::string root = Platform::GetDeviceRoot();
        const std::string mapped = Platform::MapPath("/x");
        mixed += (root != first && root != second && root != Root()) ? 1 : 0;
        mixed += (mapped != first + "/x" && mapped != second + "/x" && mapped != Root() + "/x") ? 1 : 0;
        ++readings;
    }
    setter.join();
    Platform::SetDeviceRoot(Root());
    EXPECT_EQ(mixed, 0) << "of " << readings << " readings";
}

}  // namespace
