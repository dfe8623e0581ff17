/*
 * Checks the platform's shared memory calls against the simulated device. Objects are created
 * under the device root's /dev/shmem and never in the host's /dev/shm. A child process can open an
 * object by name and write through its own shared mapping, and the parent then reads that text.
 * Creating, opening and unlinking report EEXIST and ENOENT as an object comes and goes. Malformed
 * names fail with EINVAL, and resetting the simulation removes every object.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"

#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using TestSupport::ChildProcess;

class SharedMemoryTest : public TestSupport::DeviceTest {
protected:
    // A name no other test run uses at the same time, for the check that the host's /dev/shm
    // stays untouched.
    std::string UniqueName() const { return "/SharedMemoryTest-" + std::to_string(getpid()); }
};

TEST_F(SharedMemoryTest, ObjectLivesInTheDeviceRootAndIsSharedWithAChild)
{
    const std::string name = UniqueName();
    // O_EXCL makes creation fail rather than reuse an object already present under this name.
    int fd = Platform::ShmOpen(name, O_RDWR | O_CREAT | O_EXCL, 0777);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // The object is sized to the one page both sides map before any mapping is made.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    EXPECT_TRUE(Exists("/dev/shmem" + name));
    // The raw path is checked on the host, so a stray object in the host's /dev/shm would fail
    // this line.
    EXPECT_NE(access(("/dev/shm" + name).c_str(), F_OK), 0);

    ChildProcess child([&] {
        // Without O_CREAT, the child reaches an object only if its name resolves to the one the
        // parent created.
        int own = Platform::ShmOpen(name, O_RDWR, 0);
        if (own < 0) {
            return 1;
        }
        void* memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, own, 0);
        if (memory == MAP_FAILED) {
            return 2;
        }
        // The text goes at offset 100, and the parent reads it back at the same offset, so a
        // private copy would leave the parent's view without it.
        std::strcpy(static_cast<char*>(memory) + 100, "written by the child");
        return 0;
    });
    // Waiting for the child's exit orders its write before the parent maps and reads.
    ASSERT_EQ(child.Wait(), 0);

    void* memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_STREQ(static_cast<char*>(memory) + 100, "written by the child");
    munmap(memory, 4096);
    close(fd);
}

TEST_F(SharedMemoryTest, CreateOpenAndUnlinkFollowTheObjectsExistence)
{
    int fd = Platform::ShmOpen("/Registry", O_RDWR | O_CREAT | O_EXCL, 0777);
    ASSERT_GE(fd, 0);
    close(fd);
    // A second exclusive create of an existing name returns -1 and sets errno to EEXIST, leaving
    // the object as it was.
    EXPECT_EQ(Platform::ShmOpen("/Registry", O_RDWR | O_CREAT | O_EXCL, 0777), -1);
    EXPECT_EQ(errno, EEXIST);
    fd = Platform::ShmOpen("/Registry", O_RDWR, 0);
    EXPECT_GE(fd, 0);
    close(fd);

    EXPECT_EQ(Platform::ShmUnlink("/Registry"), 0);
    // Once unlinked, the name can neither be opened without O_CREAT nor be unlinked again, and
    // both calls report ENOENT.
    EXPECT_EQ(Platform::ShmOpen("/Registry", O_RDWR, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Platform::ShmUnlink("/Registry"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SharedMemoryTest, BadNamesAreRefused)
{
    // The refused names are the empty string, a slash alone, a missing leading slash, inner,
    // doubled or trailing slashes, a lone dot or dot-dot, and an embedded NUL, which the
    // four-character length keeps in the string.
    const std::string refused[] = {"", "/", "Notification", "/a/b", "//a", "/a/", "/.", "/..", std::string("/a\0b", 4)};
    for (const std::string& name : refused) {
        SCOPED_TRACE("name \"" + name + "\"");
        EXPECT_FALSE(Platform::IsSharedMemoryName(name));
        // errno is cleared first so that EINVAL shows the call itself set it.
        errno = 0;
        EXPECT_EQ(Platform::ShmOpen(name, O_RDWR | O_CREAT, 0777), -1);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(Platform::ShmUnlink(name), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // A dot is accepted in a name unless the component is exactly "." or "..".
    for (const char* name : {"/a", "/Notification", "/with.dots", "/..."}) {
        EXPECT_TRUE(Platform::IsSharedMemoryName(name)) << name;
    }
}

TEST_F(SharedMemoryTest, ResetRemovesEveryObject)
{
    for (const char* name : {"/One", "/Two"}) {
        int fd = Platform::ShmOpen(name, O_RDWR | O_CREAT, 0777);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    Platform::ResetSimulation();
    for (const char* name : {"/One", "/Two"}) {
        EXPECT_EQ(Platform::ShmOpen(name, O_RDWR, 0), -1) << name;
        EXPECT_EQ(errno, ENOENT);
    }
}

}  // namespace
