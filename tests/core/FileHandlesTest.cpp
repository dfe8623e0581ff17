// The descriptor owner: it closes what it holds exactly once, whichever way it goes, and never
// closes a descriptor it has handed on; the device one closes through the device calls, so a
// simulated device behind a node sees its close; a close whose result matters reports it. The
// opener of regular files: it keeps nothing else, is held up by no named pipe, and hands over a
// descriptor whose reads wait.

#include "CoreSystem/FileHandles.h"
#include "platform/Devices.h"
#include "tests/support/DeviceTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace {

using CoreSystem::DescriptorHandle;

bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(DescriptorHandle, ClosesWhatItHoldsOnceAndNothingItHandedOn)
{
    const int first = OpenNull();
    const int second = OpenNull();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        DescriptorHandle owner(first);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), first);
        owner.reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));

        DescriptorHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), second);
        DescriptorHandle assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), second);
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));

    const int kept = OpenNull();
    ASSERT_GE(kept, 0);
    {
        DescriptorHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpen(kept));
    ::close(kept);
}

TEST(DescriptorHandle, HoldsAFailedOpenAsNoneAndClosesOnReset)
{
    DescriptorHandle failed(::open("/no/such/file/at/all", O_RDONLY));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.get(), -1);

    DescriptorHandle owner(OpenNull());
    ASSERT_TRUE(owner);
    const int descriptor = owner.get();
    owner.reset();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(IsOpen(descriptor));
}

TEST(DescriptorHandle, ACloseWhoseResultMattersReportsItAndLeavesNothingToCloseAgain)
{
    DescriptorHandle owner(OpenNull());
    ASSERT_TRUE(owner);
    const int descriptor = owner.get();
    EXPECT_EQ(owner.Close(), 0);
    EXPECT_FALSE(owner);
    EXPECT_FALSE(IsOpen(descriptor));

    // The number comes back with the next open; the handle that closed it leaves it alone.
    const int reused = OpenNull();
    ASSERT_EQ(reused, descriptor);
    owner.reset();
    EXPECT_TRUE(IsOpen(reused));
    ::close(reused);

    errno = 0;
    EXPECT_EQ(owner.Close(), -1);
    EXPECT_EQ(errno, EBADF);
}

class CountedCloses : public Platform::Device {
public:
    void Close() override { ++closes; }
    int closes = 0;
};

class DeviceHandleTest : public TestSupport::DeviceTest {};

TEST_F(DeviceHandleTest, ClosesThroughTheDeviceCallsOnceAndReportsAFailedClose)
{
    auto device = std::make_shared<CountedCloses>();
    Platform::DeviceRegistry::Register("/dev/counted", device);
    {
        const CoreSystem::DeviceHandle node(Platform::Open("/dev/counted", O_RDWR));
        ASSERT_TRUE(node);
        EXPECT_TRUE(Platform::IsOpenDevice(node.get()));
        CoreSystem::DeviceHandle moved(Platform::Open("/dev/counted", O_RDWR));
        CoreSystem::DeviceHandle taken(std::move(moved));
        EXPECT_FALSE(moved);
    }
    EXPECT_EQ(device->closes, 2);

    CoreSystem::DeviceHandle kept(Platform::Open("/dev/counted", O_RDWR));
    const int descriptor = kept.release();
    kept.reset();
    EXPECT_EQ(device->closes, 2);
    EXPECT_TRUE(Platform::IsOpenDevice(descriptor));

    // A descriptor closed behind the handle's back: the close it makes fails, and says so.
    CoreSystem::DeviceHandle owner(descriptor);
    ASSERT_EQ(Platform::Close(descriptor), 0);
    errno = 0;
    EXPECT_EQ(owner.Close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(device->closes, 3);
}

class OpenRegularFileTest : public TestSupport::DeviceTest {};

TEST_F(OpenRegularFileTest, KeepsOnlyRegularFilesAndFollowsLinksOnlyWhenAsked)
{
    using CoreSystem::LinkAtPath;
    WriteFile("/fs/etfs/file", "12345");
    MakeFolder("/fs/etfs/folder");
    ASSERT_EQ(::mkfifo(Host("/fs/etfs/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", Host("/fs/etfs/link").c_str()), 0);
    struct Case {
        const char* path;
        LinkAtPath links;
        bool opens;
        bool notRegular;
    };
    const Case cases[] = {
        {"/fs/etfs/file", LinkAtPath::Refuse, true, false},  {"/fs/etfs/link", LinkAtPath::Follow, true, false},
        {"/fs/etfs/link", LinkAtPath::Refuse, false, false}, {"/fs/etfs/pipe", LinkAtPath::Follow, false, true},
        {"/fs/etfs/folder", LinkAtPath::Follow, false, true}, {"/fs/etfs/missing", LinkAtPath::Follow, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.links == LinkAtPath::Follow ? " followed" : " refused"));
        off_t size = -1;
        bool notRegular = !c.notRegular;
        const DescriptorHandle file = CoreSystem::OpenRegularFile(c.path, c.links, &size, &notRegular);
        EXPECT_EQ(static_cast<bool>(file), c.opens);
        EXPECT_EQ(notRegular, c.notRegular);
        if (!file) {
            EXPECT_EQ(size, -1);
            continue;
        }
        EXPECT_EQ(size, 5);
        EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);
        char bytes[8] = {};
        EXPECT_EQ(::read(file.get(), bytes, sizeof bytes), 5);
        EXPECT_STREQ(bytes, "12345");
    }
}

}  // namespace
