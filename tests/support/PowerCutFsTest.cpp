// The power-cut file system on its own: what each kind of sync makes durable, and what a cut
// keeps (the backing folder after the unmount is the flash after the power came back).

#include "tests/support/DeviceTest.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PowerCutFs.h"
#include "tests/support/PowerCutMount.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using TestSupport::PowerCutMount;

class PowerCutFsTest : public TestSupport::DeviceTest {
public:
    void SetUp() override
    {
        DeviceTest::SetUp();
        std::string reason;
        if (!PowerCutMount::Available(reason)) {
            GTEST_SKIP() << reason;
        }
        backing_ = Root() + "/backing/flash";
        mountPoint_ = Root() + "/flash";
        fs::create_directories(backing_);
    }

    std::string At(const std::string& name) const { return mountPoint_ + "/" + name; }

    static void Put(const std::string& path, const std::string& text, bool sync)
    {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0) << path << ": " << std::strerror(errno);
        ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (sync) {
            EXPECT_EQ(::fsync(file), 0);
        }
        ::close(file);
    }
    static int SyncFolder(const std::string& path)
    {
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        const int result = ::fsync(folder);
        ::close(folder);
        return result;
    }
    static int SyncFileSystem(const std::string& path)
    {
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        const int result = ::ioctl(folder, TestSupport::PowerCut::kSyncFileSystemRequest);
        ::close(folder);
        return result;
    }

    // The names and contents of the backing folder ("name" for folders, "name=text" for files).
    std::set<std::string> Medium() const
    {
        std::set<std::string> seen;
        for (const auto& entry : fs::recursive_directory_iterator(backing_)) {
            const std::string name = fs::relative(entry.path(), backing_).string();
            seen.insert(entry.is_directory() ? name : name + "=" + TestSupport::ReadHostFile(entry.path().string()));
        }
        return seen;
    }

    std::string backing_;
    std::string mountPoint_;
};

TEST_F(PowerCutFsTest, OnlyWhatWasSyncedSurvivesTheCut)
{
    TestSupport::WriteHostFile(backing_ + "/old", "old");
    TestSupport::WriteHostFile(backing_ + "/doomed", "doomed");
    struct Case {
        const char* name;
        std::function<void(PowerCutFsTest&)> steps;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"written, never synced", [](PowerCutFsTest& t) { Put(t.At("new"), "new", false); },
         {"old=old", "doomed=doomed"}},
        // The data is durable, the name that leads to it is not.
        {"the file synced, not its folder", [](PowerCutFsTest& t) { Put(t.At("new"), "new", true); },
         {"old=old", "doomed=doomed"}},
        // The name is durable, the data is not.
        {"the folder synced, not the file",
         [](PowerCutFsTest& t) {
             Put(t.At("new"), "new", false);
             EXPECT_EQ(SyncFolder(t.mountPoint_), 0);
         },
         {"old=old", "doomed=doomed", "new="}},
        {"both synced",
         [](PowerCutFsTest& t) {
             Put(t.At("new"), "new", true);
             EXPECT_EQ(SyncFolder(t.mountPoint_), 0);
         },
         {"old=old", "doomed=doomed", "new=new"}},
        {"a rename whose folder was not synced",
         [](PowerCutFsTest& t) {
             Put(t.At("fresh"), "fresh", true);
             EXPECT_EQ(::rename(t.At("fresh").c_str(), t.At("old").c_str()), 0);
             EXPECT_EQ(::unlink(t.At("doomed").c_str()), 0);
         },
         {"old=old", "doomed=doomed"}},
        {"a rename and a removal, the folder synced",
         [](PowerCutFsTest& t) {
             Put(t.At("fresh"), "fresh", true);
             EXPECT_EQ(::rename(t.At("fresh").c_str(), t.At("old").c_str()), 0);
             EXPECT_EQ(::unlink(t.At("doomed").c_str()), 0);
             EXPECT_EQ(SyncFolder(t.mountPoint_), 0);
         },
         {"old=fresh"}},
        // A folder's entries need the folder's own sync; the sync of its parent keeps the folder.
        {"a folder made, its parent synced",
         [](PowerCutFsTest& t) {
             ASSERT_EQ(::mkdir(t.At("tree").c_str(), 0755), 0);
             Put(t.At("tree/leaf"), "leaf", true);
             EXPECT_EQ(SyncFolder(t.mountPoint_), 0);
         },
         {"old=old", "doomed=doomed", "tree"}},
        // One sync of the file system keeps everything below, without a sync of each.
        {"the file system synced",
         [](PowerCutFsTest& t) {
             ASSERT_EQ(::mkdir(t.At("tree").c_str(), 0755), 0);
             Put(t.At("tree/leaf"), "leaf", false);
             EXPECT_EQ(::unlink(t.At("doomed").c_str()), 0);
             EXPECT_EQ(SyncFileSystem(t.At("tree")), 0);
             Put(t.At("after"), "after", true);
         },
         {"old=old", "tree", "tree/leaf=leaf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backing_);
        fs::create_directories(backing_);
        TestSupport::WriteHostFile(backing_ + "/old", "old");
        TestSupport::WriteHostFile(backing_ + "/doomed", "doomed");
        {
            PowerCutMount mount;
            std::string error;
            ASSERT_TRUE(mount.Mount(backing_, mountPoint_, PowerCutMount::Options(), error)) << error;
            // Until the cut, the mount shows everything, durable or not.
            c.steps(*this);
            ASSERT_TRUE(mount.Unmount(error)) << error;
        }
        EXPECT_EQ(Medium(), c.after);
    }
}

TEST_F(PowerCutFsTest, TheCutOperationAndAllAfterItFail)
{
    PowerCutMount mount;
    std::string error;
    PowerCutMount::Options options;
    options.cutAt = 3;  // create, write, fsync, then the folder's sync
    ASSERT_TRUE(mount.Mount(backing_, mountPoint_, options, error)) << error;
    Put(At("file"), "data", true);
    errno = 0;
    EXPECT_EQ(SyncFolder(mountPoint_), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_LT(::open(At("other").c_str(), O_WRONLY | O_CREAT, 0644), 0);
    ASSERT_TRUE(mount.Unmount(error)) << error;
    EXPECT_TRUE(mount.Cut());
    EXPECT_EQ(mount.Operations(), (std::vector<std::string>{"create /file", "write /file", "fsync /file",
                                                            "fsync-folder /"}));
    EXPECT_TRUE(Medium().empty());
}

// A cut in the middle of a file's sync leaves half of what it was writing out: a torn file.
TEST_F(PowerCutFsTest, ATornSyncLeavesHalfTheFile)
{
    TestSupport::WriteHostFile(backing_ + "/state", "old state");
    PowerCutMount mount;
    std::string error;
    PowerCutMount::Options options;
    options.cutAt = 2;  // the truncating open's truncate, the write, then the sync
    options.torn = true;
    ASSERT_TRUE(mount.Mount(backing_, mountPoint_, options, error)) << error;
    const int file = ::open(At("state").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "new state!", 10), 10);
    EXPECT_EQ(::fsync(file), -1);
    ::close(file);
    ASSERT_TRUE(mount.Unmount(error)) << error;
    EXPECT_EQ(Medium(), (std::set<std::string>{"state=new s"}));
}

}  // namespace
