// Replacing a file whole through a fresh file that is synced and renamed over it.

#include "CoreSystem/Utilities.h"
#include "support/DeviceTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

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

}  // namespace
