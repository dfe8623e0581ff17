#include "tests/support/DeviceTest.h"

#include <filesystem>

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

}  // namespace
