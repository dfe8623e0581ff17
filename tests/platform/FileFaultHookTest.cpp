// What the fault hook is asked, and about which path: an open that may write, a rename by the
// name it gives, a descriptor by the path it was opened on for as long as it is open, and only
// the paths a hook was told since it was set.

#include "platform/DeviceFiles.h"

#include "platform/FileFaults.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

namespace Files = Platform::DeviceFiles;
using Operation = Platform::FileFaults::Operation;
using TestSupport::FileFaultPlan;

class FileFaultHookTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeFolder("/fs/etfs");
        WriteFile("/fs/etfs/kept", "old");
    }
};

// Every open that can change the file is asked about as a create; a plain read is not.
TEST_F(FileFaultHookTest, AnOpenThatMayWriteIsAskedAndRefused)
{
    const struct {
        const char* name;
        int flags;
        bool asked;
    } cases[] = {
        {"read only", O_RDONLY, false},
        {"read and write", O_RDWR, true},
        {"write only", O_WRONLY, true},
        {"read, append", O_RDONLY | O_APPEND, true},
        {"read, truncate", O_RDONLY | O_TRUNC, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileFaultPlan plan;
        plan.FailAll(EROFS);
        errno = 0;
        const int descriptor = Files::Open("/fs/etfs/kept", c.flags);
        if (c.asked) {
            EXPECT_EQ(descriptor, -1);
            EXPECT_EQ(errno, EROFS);
            ASSERT_EQ(plan.Count(), 1u);
            EXPECT_EQ(plan.Seen()[0].operation, Operation::Create);
            EXPECT_EQ(plan.Seen()[0].path, "/fs/etfs/kept");
        } else {
            EXPECT_GE(descriptor, 0);
            EXPECT_EQ(plan.Count(), 0u);
        }
        if (descriptor >= 0) {
            Files::Close(descriptor);
        }
        EXPECT_EQ(ReadFile("/fs/etfs/kept"), "old");
    }
    // The same for streams: "r+" reads and writes.
    FileFaultPlan plan;
    plan.FailAll(EROFS);
    EXPECT_EQ(Files::OpenStream("/fs/etfs/kept", "r+"), nullptr);
    std::FILE* reader = Files::OpenStream("/fs/etfs/kept", "r");
    EXPECT_NE(reader, nullptr);
    if (reader) {
        std::fclose(reader);
    }
    EXPECT_EQ(plan.Failed(), 1u);
}

// A rename is refused for the place it writes to: a full or read-only destination folder stops
// it, whatever the source.
TEST_F(FileFaultHookTest, ARenameIsAskedAboutItsDestination)
{
    MakeFolder("/fs/etfs/full");
    MakeFolder("/fs/etfs/free");
    WriteFile("/fs/etfs/full/source", "s");
    FileFaultPlan plan;
    plan.OnlyMatching("/fs/etfs/full/");
    plan.FailAll(ENOSPC);

    errno = 0;
    EXPECT_EQ(Files::Rename("/fs/etfs/kept", "/fs/etfs/full/target"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(ReadFile("/fs/etfs/kept"), "old");
    EXPECT_FALSE(Exists("/fs/etfs/full/target"));
    // Out of the full folder into another goes ahead.
    EXPECT_EQ(Files::Rename("/fs/etfs/full/source", "/fs/etfs/free/target"), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/free/target"), "s");

    ASSERT_EQ(plan.Count(), 1u);
    EXPECT_EQ(plan.Seen()[0].operation, Operation::Rename);
    EXPECT_EQ(plan.Seen()[0].path, "/fs/etfs/full/target");
}

// A descriptor number the system hands out again after a close is a new file: what the hook was
// told of the old one does not stick to it.
TEST_F(FileFaultHookTest, AClosedDescriptorsPathIsForgotten)
{
    FileFaultPlan plan;
    plan.OnlyMatching(Operation::Write, "/fs/etfs/watched");
    plan.FailAll(EIO);
    const int watched = Files::Open("/fs/etfs/watched", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(watched, 0);
    EXPECT_EQ(Files::Write(watched, "w", 1), -1);
    ASSERT_EQ(Files::Close(watched), 0);

    // The same number, opened by a call that tells the hook nothing (a library's own open).
    const int reused = ::open(Host("/fs/etfs/other").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(reused, watched) << "the system did not hand out the same number again";
    EXPECT_EQ(Platform::FileFaults::PathOf(reused), "");
    EXPECT_EQ(Files::Write(reused, "o", 1), 1);
    ::close(reused);
    EXPECT_EQ(ReadFile("/fs/etfs/other"), "o");
    EXPECT_EQ(plan.Failed(), 1u);
}

// A hook set anew knows only the descriptors opened while it is set.
TEST_F(FileFaultHookTest, ANewHookStartsWithNoPathsFromTheOldOne)
{
    int descriptor = -1;
    {
        FileFaultPlan first;
        descriptor = Files::Open("/fs/etfs/data", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(Platform::FileFaults::PathOf(descriptor), "/fs/etfs/data");
    }
    FileFaultPlan second;
    second.OnlyMatching(Operation::Write, "/fs/etfs/data");
    second.FailAll(EIO);
    EXPECT_EQ(Platform::FileFaults::PathOf(descriptor), "");
    // Its writes are seen without the path, so nothing watching that path fails them.
    EXPECT_EQ(Files::Write(descriptor, "d", 1), 1);
    EXPECT_EQ(second.Failed(), 0u);
    Files::Close(descriptor);
    EXPECT_EQ(ReadFile("/fs/etfs/data"), "d");
}

}  // namespace
