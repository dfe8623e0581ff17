// Replacing a file whole through a fresh file that is synced and renamed over it.

#include "CoreSystem/Utilities.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"
#include "tests/support/FailingListing.h"
#include "tests/support/FileFaultPlan.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace {

using CoreSystem::Utilities;

const char* const kTarget = "/fs/etfs/data/state.bin";

class ReplaceFileTest : public TestSupport::DeviceTest {
protected:
    // The names in the target's folder, to show that nothing was left beside it.
    std::set<std::string> Names(const std::string& folder) const
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Host(folder), error)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

// Write calls handed to the helper in place of write(); writeCalls counts their calls.
unsigned writeCalls = 0;

ssize_t TakesNothing(int, const void*, size_t) { return 0; }

// 5 bytes, then a full flash.
ssize_t FailsPartWay(int descriptor, const void* data, size_t length)
{
    if (writeCalls++ > 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(descriptor, data, length < 5 ? length : 5);
}

// At most 7 bytes per call, and every other call interrupted by a signal.
ssize_t ChoppedAndInterrupted(int descriptor, const void* data, size_t length)
{
    if (writeCalls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(descriptor, data, length < 7 ? length : 7);
}

struct FailureCase {
    const char* name;
    const char* target;
    const char* oldFile;      // where the old content lies: the target, or a file inside it
    unsigned long sizeLimit;  // 0: no limit
    Utilities::WriteFunction write;
    int error;
};

class ReplaceFileFailureTest : public ReplaceFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReplaceFileFailureTest, KeepsTheOldContentAndLeavesNoTemporaryFile)
{
    const FailureCase& c = GetParam();
    if (c.oldFile) {
        WriteFile(c.oldFile, "old content");
    }
    const std::string folder = Utilities::GetDirName(c.target);
    const std::set<std::string> before = Names(folder);
    const std::string content(100, 'n');
    writeCalls = 0;

    std::unique_ptr<TestSupport::ScopedFileSizeLimit> limit;
    if (c.sizeLimit) {
        limit.reset(new TestSupport::ScopedFileSizeLimit(c.sizeLimit));
    }
    errno = 0;
    const bool replaced = c.write ? Utilities::ReplaceFile(c.target, content.data(), content.size(), 0644, c.write)
                       : Utilities::ReplaceFile(c.target, content.data(), content.size(), 0644);
    const int error = errno;
    limit.reset();

    EXPECT_FALSE(replaced);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    if (c.oldFile) {
        EXPECT_EQ(ReadFile(c.oldFile), "old content");
    } else {
        EXPECT_FALSE(Exists(c.target));
    }
    EXPECT_EQ(Names(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    FailurePoints, ReplaceFileFailureTest,
    ::testing::Values(FailureCase{"CannotOpen", "/fs/etfs/missing/state.bin", nullptr, 0, nullptr, ENOENT},
                      // A genuine short write: the first write stops at the limit, the next fails.
                      FailureCase{"ShortWrite", kTarget, kTarget, 40, nullptr, EFBIG},
                      FailureCase{"WriteFailsPartWay", kTarget, kTarget, 0, FailsPartWay, ENOSPC},
                      FailureCase{"WriteTakesNothing", kTarget, kTarget, 0, TakesNothing, EIO},
                      // A folder stands at the path: no file can be renamed over it.
                      FailureCase{"RenameRefused", "/fs/etfs/data/folder", "/fs/etfs/data/folder/inside", 0, nullptr,
                                  EISDIR}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A flash that fails the fresh file's sync or close: the old content stays, nothing is left beside
// it. One that fails the sync of the folder after the rename: the new file stands under the name,
// but the replace (or rename) fails, as the name may not survive a power cut.
TEST_F(ReplaceFileTest, AFailedSyncOrCloseFailsTheReplace)
{
    using Operation = Platform::FileFaults::Operation;
    const struct {
        const char* what;
        Operation operation;
        const char* path;  // the operation fails on paths that hold this
        std::function<bool()> replace;
        const char* left;  // the content at the target afterwards
    } cases[] = {
        {"the fresh file's sync", Operation::SyncFile, "state.bin.tmp",
         [] { return Utilities::ReplaceFile(kTarget, "new", 3, 0644); }, "old"},
        {"the fresh file's close", Operation::Close, "state.bin.tmp",
         [] { return Utilities::ReplaceFile(kTarget, "new", 3, 0644); }, "old"},
        {"the folder's sync after the rename", Operation::SyncFolder, "/fs/etfs/data",
         [] { return Utilities::ReplaceFile(kTarget, "new", 3, 0644); }, "new"},
        {"the folder's sync after a rename of a file", Operation::SyncFolder, "/fs/etfs/data",
         [this] {
             WriteFile("/fs/etfs/data/next.bin", "new");
             return Utilities::RenameFile("/fs/etfs/data/next.bin", kTarget);
         },
         "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kTarget, "old");
        TestSupport::FileFaultPlan plan("/fs/etfs/data/");
        plan.OnlyMatching(c.operation, c.path);
        plan.FailAll(EIO);
        errno = 0;
        EXPECT_FALSE(c.replace());
        EXPECT_EQ(errno, EIO) << std::strerror(errno);
        EXPECT_EQ(plan.Failed(), 1u);
        EXPECT_EQ(ReadFile(kTarget), c.left);
        EXPECT_EQ(Names("/fs/etfs/data"), std::set<std::string>{"state.bin"});
    }
}

TEST_F(ReplaceFileTest, ShortAndInterruptedWritesGoOnToTheWholeContent)
{
    MakeFolder("/fs/etfs/data");
    WriteFile(kTarget, "old content that is longer than nothing");
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += static_cast<char>(i * 7);
    }
    const mode_t mask = ::umask(022);
    writeCalls = 0;

    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, content.data(), content.size(), 0640, ChoppedAndInterrupted));
    EXPECT_TRUE(ReadFile(kTarget) == content);
    struct stat info;
    ASSERT_EQ(::stat(Host(kTarget).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names("/fs/etfs/data"), std::set<std::string>{"state.bin"});

    // The mode is the one asked for, less the umask; an empty content makes an empty file.
    ::umask(027);
    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, nullptr, 0, 0666));
    ::umask(mask);
    ASSERT_EQ(::stat(Host(kTarget).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(Names("/fs/etfs/data"), std::set<std::string>{"state.bin"});
}

TEST_F(ReplaceFileTest, ALinkAtThePathIsReplacedNotWrittenThrough)
{
    WriteFile("/fs/etfs/config/keep.txt", "precious");
    MakeFolder("/fs/etfs/data");
    ASSERT_EQ(::symlink(Host("/fs/etfs/config/keep.txt").c_str(), Host(kTarget).c_str()), 0);

    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, "new", 3, 0666));
    struct stat info;
    ASSERT_EQ(::lstat(Host(kTarget).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(kTarget), "new");
    EXPECT_EQ(ReadFile("/fs/etfs/config/keep.txt"), "precious");
}

// Writers in child processes that stop part way through their fresh file: killed there, or held
// there while the test writes.
// A held writer that is not told to go on in time ends with 2 and writes no more.
std::atomic<int>* heldWriter = nullptr;  // 1: the child has written part; 2: it may go on

ssize_t KilledPartWay(int descriptor, const void* data, size_t length)
{
    ::write(descriptor, data, length < 5 ? length : 5);
    ::kill(::getpid(), SIGKILL);
    return -1;
}

ssize_t HeldPartWay(int descriptor, const void* data, size_t length)
{
    if (heldWriter->load() == 0) {
        heldWriter->store(1);
        if (!TestSupport::Eventually([] { return heldWriter->load() == 2; })) {
            ::_exit(2);
        }
    }
    return ::write(descriptor, data, length);
}

TEST_F(ReplaceFileTest, TheNextReplaceRemovesWhatDeadWritersLeftButNotALiveWritersFile)
{
    WriteFile(kTarget, "old");
    const std::string content(100, 'k');
    auto writeInChild = [&content](Utilities::WriteFunction write) {
        return [&content, write] {
            return Utilities::ReplaceFile(kTarget, content.data(), content.size(), 0644, write) ? 0 : 1;
        };
    };
    // The fresh file of a writer: the running number goes on from the one of this process.
    auto freshFileOf = [this](pid_t pid) {
        const std::string prefix = "state.bin.tmp" + std::to_string(pid) + ".";
        for (const std::string& name : Names("/fs/etfs/data")) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                return name;
            }
        }
        return std::string("no fresh file of ") + std::to_string(pid);
    };
    std::set<std::string> left;
    pid_t dead = 0;
    for (int i = 0; i < 2; ++i) {
        TestSupport::ChildProcess killed(writeInChild(KilledPartWay));
        ASSERT_EQ(killed.Wait(), 128 + SIGKILL);
        dead = killed.Pid();
        // Each killed writer found the one before it dead and removed its fresh file.
        left = {freshFileOf(dead)};
    }
    // Names of a dead process's that are not a fresh file of this target stay.
    const std::string stem = "state.bin.tmp" + std::to_string(dead);
    const std::set<std::string> others{"state.bin.tmp", stem, stem + ".", stem + ".1x", "state.binary.tmp" + std::to_string(dead) + ".0",
                                       "state.bin.tmp0" + std::to_string(dead) + ".0", "state.bin.tmp" + std::to_string(dead) + "x.0"};
    for (const std::string& name : others) {
        WriteFile(std::string("/fs/etfs/data/") + name, "other");
    }
    std::set<std::string> before = others;
    before.insert(left.begin(), left.end());
    before.insert("state.bin");
    EXPECT_EQ(Names("/fs/etfs/data"), before);

    // A writer that is still at work keeps its fresh file, and finishes after the write here.
    TestSupport::SharedArea<std::atomic<int>> held;
    ASSERT_TRUE(held.Valid());
    heldWriter = &*held;
    TestSupport::ChildProcess live(writeInChild(HeldPartWay));
    ASSERT_TRUE(TestSupport::Eventually([&held] { return held->load() == 1; }));
    const std::string liveFile = freshFileOf(live.Pid());
    EXPECT_TRUE(Exists(std::string("/fs/etfs/data/") + liveFile));

    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, "new", 3, 0644));
    EXPECT_EQ(ReadFile(kTarget), "new");
    std::set<std::string> after = others;
    after.insert("state.bin");
    after.insert(liveFile);
    EXPECT_EQ(Names("/fs/etfs/data"), after);

    held->store(2);
    EXPECT_EQ(live.Wait(), 0);
    EXPECT_TRUE(ReadFile(kTarget) == content);
    after.erase(liveFile);
    EXPECT_EQ(Names("/fs/etfs/data"), after);

    // The same without a write, for a file about to be removed.
    TestSupport::ChildProcess killed(writeInChild(KilledPartWay));
    ASSERT_EQ(killed.Wait(), 128 + SIGKILL);
    const std::string killedFile = freshFileOf(killed.Pid());
    after.insert(killedFile);
    EXPECT_EQ(Names("/fs/etfs/data"), after);
    Utilities::RemoveDeadWritersFiles(kTarget);
    after.erase(killedFile);
    EXPECT_EQ(Names("/fs/etfs/data"), after);
}

// A boot runs under the same process id as the boot before it: a fresh file of this process's id
// that this process did not make was left by an earlier boot's cut and goes with the next
// replace; the fresh file a thread of this process is writing stays.
std::atomic<int> ownWriter{0};

ssize_t HeldOnThread(int descriptor, const void* data, size_t length)
{
    if (ownWriter.load() == 0) {
        ownWriter.store(1);
        if (!TestSupport::Eventually([] { return ownWriter.load() == 2; })) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
    return ::write(descriptor, data, length);
}

TEST_F(ReplaceFileTest, AnEarlierBootsFreshFileUnderThisProcessIdGoesButNotOneBeingWritten)
{
    WriteFile(kTarget, "old");
    const std::string stem = "state.bin.tmp" + std::to_string(::getpid()) + ".";
    const std::string leftover = stem + "4000000";
    WriteFile(std::string("/fs/etfs/data/") + leftover, "cut short");

    ownWriter.store(0);
    const std::string content(50, 'w');
    std::atomic<bool> threadWrote{false};
    std::thread writer([&] {
        threadWrote = Utilities::ReplaceFile(kTarget, content.data(), content.size(), 0644, HeldOnThread);
    });
    ASSERT_TRUE(TestSupport::Eventually([] { return ownWriter.load() == 1; }));
    std::string beingWritten;
    for (const std::string& name : Names("/fs/etfs/data")) {
        if (name != leftover && name.compare(0, stem.size(), stem) == 0) {
            beingWritten = name;
        }
    }
    EXPECT_FALSE(beingWritten.empty());

    // Without a write, and with one: the leftover goes, the thread's file stays.
    EXPECT_TRUE(Utilities::RemoveDeadWritersFiles(kTarget));
    EXPECT_EQ(Names("/fs/etfs/data"), (std::set<std::string>{"state.bin", beingWritten}));
    WriteFile(std::string("/fs/etfs/data/") + leftover, "cut short");
    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, "new", 3, 0644));
    EXPECT_EQ(Names("/fs/etfs/data"), (std::set<std::string>{"state.bin", beingWritten}));

    ownWriter.store(2);
    writer.join();
    EXPECT_TRUE(threadWrote.load());
    EXPECT_EQ(ReadFile(kTarget), content);
    EXPECT_EQ(Names("/fs/etfs/data"), std::set<std::string>{"state.bin"});
}

// A folder whose listing fails part way may hide dead writers' files after the failure: the
// replace fails with the listing's error and the old content stays.
TEST_F(ReplaceFileTest, AFolderThatCannotBeListedFailsTheReplace)
{
    WriteFile(kTarget, "old");
    for (int i = 0; i < 4; ++i) {
        WriteFile("/fs/etfs/data/other" + std::to_string(i), "other");
    }
    const std::set<std::string> before = Names("/fs/etfs/data");
    {
        TestSupport::FailingListing failing(Host("/fs/etfs/data"), 3);
        errno = 0;
        EXPECT_FALSE(Utilities::ReplaceFile(kTarget, "new", 3, 0644));
        EXPECT_EQ(errno, EIO);
        errno = 0;
        EXPECT_FALSE(Utilities::RemoveDeadWritersFiles(kTarget));
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(ReadFile(kTarget), "old");
    EXPECT_EQ(Names("/fs/etfs/data"), before);
    EXPECT_TRUE(Utilities::RemoveDeadWritersFiles(kTarget));
    EXPECT_TRUE(Utilities::ReplaceFile(kTarget, "new", 3, 0644));
    EXPECT_EQ(ReadFile(kTarget), "new");
}

}  // namespace
