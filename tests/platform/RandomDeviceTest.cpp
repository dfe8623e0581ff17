// The simulated "/dev/random": its node follows the driver, reads repeat for a seed, and the
// bytes tests set, a dry device and a refused open behave as the key store relies on.

#include "platform/Devices.h"
#include "platform/Shell.h"
#include "platform/simulation/RandomDevice.h"
#include "tests/support/DeviceTest.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

namespace {

using Platform::RandomDevice;
using Bytes = std::vector<uint8_t>;

class RandomDeviceTest : public TestSupport::DeviceTest {
protected:
    // Opens the node, reads up to `length` bytes in one read and closes it; -1 when it does not open.
    static ssize_t ReadOnce(Bytes& into, size_t length)
    {
        int descriptor = Platform::Open(RandomDevice::kPath, O_RDONLY);
        if (descriptor < 0) {
            return -1;
        }
        into.assign(length, 0);
        ssize_t got = Platform::Read(descriptor, into.data(), length);
        Platform::Close(descriptor);
        into.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return got;
    }
};

TEST_F(RandomDeviceTest, OpensOnlyOnceStartUpHasRunItsDriver)
{
    auto device = Platform::InstallRandomDevice(false);
    EXPECT_FALSE(Exists(RandomDevice::kPath));
    EXPECT_EQ(Platform::Open(RandomDevice::kPath, O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);

    Platform::System("random -p");
    EXPECT_TRUE(Exists(RandomDevice::kPath));
    EXPECT_TRUE(Exists("/dev/urandom"));
    Bytes bytes;
    EXPECT_EQ(ReadOnce(bytes, 8), 8);
    EXPECT_EQ(RandomDevice::Installed(), device);
    EXPECT_EQ(device->BytesRead(), 8u);
}

TEST_F(RandomDeviceTest, TheSameSeedGivesTheSameBytesWhateverTheReadSizes)
{
    RandomDevice one;
    RandomDevice two;
    Bytes first(64);
    Bytes second(64);
    ASSERT_EQ(one.Read(first.data(), 64), 64);
    ASSERT_EQ(two.Read(second.data(), 5), 5);
    ASSERT_EQ(two.Read(second.data() + 5, 59), 59);
    EXPECT_EQ(first, second);
    // Not a constant fill: the key store takes these as key material.
    EXPECT_NE(std::count(first.begin(), first.end(), first[0]), 64);

    RandomDevice other(RandomDevice::kDefaultSeed + 1);
    Bytes third(64);
    ASSERT_EQ(other.Read(third.data(), 64), 64);
    EXPECT_NE(first, third);
}

TEST_F(RandomDeviceTest, SetBytesComeFirstThenTheGeneratorGoesOn)
{
    auto device = Platform::InstallRandomDevice();
    device->QueueBytes({1, 2, 3});
    device->QueueBytes({4});
    Bytes bytes;
    ASSERT_EQ(ReadOnce(bytes, 8), 8);

    RandomDevice fresh;
    Bytes generated(4);
    ASSERT_EQ(fresh.Read(generated.data(), 4), 4);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, generated[0], generated[1], generated[2], generated[3]}));
}

TEST_F(RandomDeviceTest, RunsDryAfterTheBytesAllowed)
{
    auto device = Platform::InstallRandomDevice();
    device->QueueBytes({9, 9, 9, 9, 9, 9});
    device->RunDryAfter(5);
    int descriptor = Platform::Open(RandomDevice::kPath, O_RDONLY);
    ASSERT_GE(descriptor, 0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(Platform::Read(descriptor, buffer, 3), 3);
    EXPECT_EQ(Platform::Read(descriptor, buffer, 8), 2);
    EXPECT_EQ(Platform::Read(descriptor, buffer, 8), 0);
    Platform::Close(descriptor);
    EXPECT_EQ(device->BytesRead(), 5u);
}

TEST_F(RandomDeviceTest, ARefusedOpenFailsWithItsErrorUntilLetThroughAgain)
{
    auto device = Platform::InstallRandomDevice();
    device->RefuseOpen(EACCES);
    Bytes bytes;
    EXPECT_EQ(ReadOnce(bytes, 4), -1);
    EXPECT_EQ(errno, EACCES);
    device->RefuseOpen(0);
    EXPECT_EQ(ReadOnce(bytes, 4), 4);
    EXPECT_EQ(device->OpenCount(), 1);
}

}  // namespace
