// The device file calls: each maps its path into the device root, and the write-side ones fail
// as the fault hook says, without reaching the file system.

#include "platform/DeviceFiles.h"
#include "platform/DeviceFileStream.h"

#include "platform/Devices.h"
#include "platform/FileFaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"
#include "tests/support/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

namespace Files = Platform::DeviceFiles;
using Operation = Platform::FileFaults::Operation;

class DeviceFilesTest : public TestSupport::DeviceTest {};

TEST_F(DeviceFilesTest, CallsActInsideTheDeviceRoot)
{
    ASSERT_EQ(Files::MakeFolder("/fs", 0777), 0);
    ASSERT_EQ(Files::MakeFolder("/fs/etfs", 0777), 0);
    int descriptor = Files::Open("/fs/etfs/a", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(Files::Write(descriptor, "abc", 3), 3);
    EXPECT_EQ(Files::Sync(descriptor), 0);
    EXPECT_EQ(Files::Close(descriptor), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/a"), "abc");

    ASSERT_EQ(Files::Rename("/fs/etfs/a", "/fs/etfs/b"), 0);
    EXPECT_FALSE(Files::Exists("/fs/etfs/a"));
    EXPECT_TRUE(Files::Exists("/fs/etfs/b"));
    // ".." never climbs above the device's "/".
    EXPECT_TRUE(Files::Exists("/../../fs/etfs/b"));
    EXPECT_EQ(Files::Unlink("/fs/etfs/b"), 0);
    EXPECT_FALSE(Exists("/fs/etfs/b"));
}

TEST_F(DeviceFilesTest, ExistsFollowsLinksAndStandsDoesNot)
{
    MakeFolder("/fs/etfs");
    WriteFile("/fs/etfs/target", "x");
    ASSERT_EQ(Files::Link("target", "/fs/etfs/good"), 0);
    ASSERT_EQ(Files::Link("missing", "/fs/etfs/dangling"), 0);

    EXPECT_TRUE(Files::Exists("/fs/etfs/good"));
    EXPECT_TRUE(Files::Stands("/fs/etfs/good"));
    EXPECT_FALSE(Files::Exists("/fs/etfs/dangling"));
    EXPECT_TRUE(Files::Stands("/fs/etfs/dangling"));
    EXPECT_FALSE(Files::Exists("/fs/etfs/none"));
    EXPECT_FALSE(Files::Stands("/fs/etfs/none"));
}

TEST_F(DeviceFilesTest, ExistsLooksAtTheMappedPathThroughLinks)
{
    WriteFile("/fs/etfs/file", "x");
    MakeFolder("/fs/etfs/folder");
    std::filesystem::create_symlink(Host("/fs/etfs/file"), Host("/fs/etfs/link"));
    std::filesystem::create_symlink(Host("/fs/etfs/gone"), Host("/fs/etfs/dangling"));
    Platform::DeviceRegistry::Register("/dev/node", std::make_shared<Platform::Device>());
    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"/fs/etfs/file", true}, {"/fs/etfs/folder", true},   {"/fs/etfs/folder/", true},   {"/fs/etfs/link", true},
        {"/dev/node", true},     {"/fs/etfs/missing", false}, {"/fs/etfs/dangling", false}, {"/fs/etfs/file/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Files::Exists(c.path), c.exists) << c.path;
    }
    // The path is a device path: the host's path of the same file is not one on the device.
    EXPECT_FALSE(Files::Exists(Host("/fs/etfs/file")));
}

TEST_F(DeviceFilesTest, RefusedOperationsFailWithTheErrorAndChangeNothing)
{
    MakeFolder("/fs/etfs");
    WriteFile("/fs/etfs/kept", "old");
    TestSupport::FileFaultPlan plan;
    plan.FailAll(ENOSPC);

    errno = 0;
    EXPECT_LT(Files::Open("/fs/etfs/new", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(Files::MakeFolder("/fs/etfs/folder", 0777), -1);
    EXPECT_EQ(Files::Rename("/fs/etfs/kept", "/fs/etfs/moved"), -1);
    EXPECT_EQ(Files::Unlink("/fs/etfs/kept"), -1);
    EXPECT_EQ(Files::OpenStream("/fs/etfs/stream", "wb"), nullptr);
    EXPECT_FALSE(Exists("/fs/etfs/new"));
    EXPECT_FALSE(Exists("/fs/etfs/folder"));
    EXPECT_FALSE(Exists("/fs/etfs/stream"));
    EXPECT_EQ(ReadFile("/fs/etfs/kept"), "old");

    // Reading is no write: it goes through.
    int reader = Files::Open("/fs/etfs/kept", O_RDONLY);
    EXPECT_GE(reader, 0);
    Files::Close(reader);
    // Outside the watched folder nothing fails.
    EXPECT_EQ(Files::MakeFolder("/tmp", 0777), 0);
    EXPECT_EQ(plan.Failed(), 5u);
}

TEST_F(DeviceFilesTest, DescriptorCallsAreSeenWithTheirPath)
{
    MakeFolder("/fs/etfs");
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching(Operation::Write, "/fs/etfs/data");
    int descriptor = Files::Open("/fs/etfs/./data", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    plan.FailAt(1, EIO, false);  // the second write fails once
    EXPECT_EQ(Files::Write(descriptor, "a", 1), 1);
    errno = 0;
    EXPECT_EQ(Files::Write(descriptor, "b", 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(Files::Write(descriptor, "c", 1), 1);
    Files::Close(descriptor);
    EXPECT_EQ(ReadFile("/fs/etfs/data"), "ac");
    ASSERT_EQ(plan.Count(), 3u);
    EXPECT_EQ(plan.Seen()[0].path, "/fs/etfs/data");
}

// The hook tells the three syncs apart: a test that asks for the sync that makes a whole tree
// durable (the file system's) must not be satisfied by a file's or a folder's fsync. The mode,
// the times and the close of a file being written are asked about too, and a refused close still
// lets the descriptor go.
TEST_F(DeviceFilesTest, DescriptorCallsTellTheHookWhatTheyDo)
{
    MakeFolder("/fs/etfs");
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching("/fs/etfs");
    const int file = Files::Open("/fs/etfs/data", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    const int folder = Files::Open("/fs/etfs", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    EXPECT_EQ(Files::Sync(file), 0);
    EXPECT_EQ(Files::SyncFolder(folder), 0);
    EXPECT_EQ(Files::SyncFileSystem(folder), 0);
    EXPECT_EQ(Files::ChangeModeOf(file, 0600), 0);
    EXPECT_EQ(Files::SetTimesOf(file, times), 0);
    EXPECT_EQ(Files::Close(folder), 0);  // read-only: nothing to ask
    plan.FailAll(EIO);
    errno = 0;
    EXPECT_EQ(Files::Close(file), -1);
    EXPECT_EQ(errno, EIO);
    // Closed all the same: the number is free again.
    EXPECT_EQ(::fcntl(file, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    const std::vector<TestSupport::FileFaultPlan::Step> seen = plan.Seen();
    const std::vector<std::pair<Operation, std::string>> expected = {
        {Operation::Create, "/fs/etfs/data"},   {Operation::SyncFile, "/fs/etfs/data"},
        {Operation::SyncFolder, "/fs/etfs"},    {Operation::SyncFileSystem, "/fs/etfs"},
        {Operation::ChangeMode, "/fs/etfs/data"}, {Operation::SetTimes, "/fs/etfs/data"},
        {Operation::Close, "/fs/etfs/data"},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(Platform::FileFaults::Name(seen[i].operation), Platform::FileFaults::Name(expected[i].first)) << i;
        EXPECT_EQ(seen[i].path, expected[i].second) << i;
    }
}

TEST_F(DeviceFilesTest, WriteAllStopsAtARefusedWriteWithItsError)
{
    MakeFolder("/fs/etfs");
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching(Operation::Write, "/log");
    int descriptor = Files::Open("/fs/etfs/log", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    plan.FailAt(0, ENOSPC, false);
    errno = 0;
    EXPECT_EQ(Files::WriteAll(descriptor, "abc", 3), 0u);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(Files::WriteAll(descriptor, "abc", 3), 3u);
    Files::Close(descriptor);
    EXPECT_EQ(ReadFile("/fs/etfs/log"), "abc");
}

}  // namespace

// Links chained through links, relative and absolute, as the device made them or as the host
// made them (host paths of device paths): every call resolves them beneath the device root, as
// the device resolves them from its "/", and nothing beside the root is reached.
class DeviceFilesBeneathTest : public DeviceFilesTest {
protected:
    void SetUp() override
    {
        DeviceFilesTest::SetUp();
        beside_ = Root() + ".beside";
        std::filesystem::create_directories(beside_);
        TestSupport::WriteHostFile(beside_ + "/victim", "outside");
        MakeFolder("/fs/etfs");
        WriteFile("/victim", "inside");
        std::filesystem::create_symlink("/", Host("/fs/etfs/root"));              // as the device makes it
        std::filesystem::create_symlink(Host("/"), Host("/fs/etfs/hostroot"));    // as the host makes it
        std::filesystem::create_symlink("root/..", Host("/fs/etfs/rootup"));
        std::filesystem::create_symlink("root/../victim", Host("/fs/etfs/chain"));
        std::filesystem::create_symlink("hostroot/../victim", Host("/fs/etfs/hostchain"));
        std::filesystem::create_symlink("../../../../../../../victim", Host("/fs/etfs/climb"));
        std::filesystem::create_symlink("rootup/" + std::filesystem::path(Root()).filename().string() + ".beside/victim",
                                        Host("/fs/etfs/beside"));
        std::filesystem::create_symlink("loop2", Host("/fs/etfs/loop1"));
        std::filesystem::create_symlink("loop1", Host("/fs/etfs/loop2"));
    }

    void TearDown() override
    {
        EXPECT_EQ(TestSupport::ReadHostFile(beside_ + "/victim"), "outside");
        EXPECT_EQ(std::filesystem::status(beside_).permissions() & std::filesystem::perms::others_write,
                  std::filesystem::perms::none);
        std::error_code error;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Root()).parent_path() / "victim", error));
        std::filesystem::remove_all(beside_, error);
        DeviceFilesTest::TearDown();
    }

    std::string beside_;
};

TEST_F(DeviceFilesBeneathTest, EveryChainEndsInsideTheRoot)
{
    for (const char* link : {"/fs/etfs/chain", "/fs/etfs/hostchain", "/fs/etfs/climb"}) {
        SCOPED_TRACE(link);
        WriteFile("/victim", "inside");
        const int descriptor = Files::Open(link, O_WRONLY | O_TRUNC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(Files::Write(descriptor, "written", 7), 7);
        EXPECT_EQ(Files::Close(descriptor), 0);
        EXPECT_EQ(ReadFile("/victim"), "written");
        EXPECT_EQ(Files::HostPath(link), Host("/victim"));
        EXPECT_EQ(Files::ResolvedHostPath(link), Host("/victim"));
        EXPECT_EQ(Files::ChangeMode(link, 0640), 0);
        EXPECT_EQ(Files::Truncate(link, 2), 0);
        EXPECT_EQ(ReadFile("/victim"), "wr");
    }
    // A name that leads beside the root on the host is a name in the root on the device.
    EXPECT_FALSE(Files::Exists("/fs/etfs/beside"));
    EXPECT_LT(Files::Open("/fs/etfs/beside", O_WRONLY | O_TRUNC), 0);
    EXPECT_LT(Files::Open("/fs/etfs/beside", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Files::HostPath("/fs/etfs/rootup"), Root() + "/");
    // Folders through the links.
    ASSERT_EQ(Files::MakeFolder("/fs/etfs/rootup/made", 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Host("/made")));
    DIR* listing = Files::OpenFolder("/fs/etfs/hostroot/made");
    ASSERT_NE(listing, nullptr);
    closedir(listing);
    ASSERT_EQ(Files::HardLink("/fs/etfs/chain", "/fs/etfs/hard"), 0);  // the link itself, not its target
    EXPECT_EQ(Files::Rename("/fs/etfs/hard", "/fs/etfs/rootup/moved"), 0);
    EXPECT_TRUE(Exists("/moved"));
    // A loop of links is refused, not followed for ever.
    EXPECT_LT(Files::Open("/fs/etfs/loop1", O_RDONLY), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(Files::HostPath("/fs/etfs/loop1"), "");
}

TEST_F(DeviceFilesBeneathTest, EntriesAreNotFollowedAtTheirOwnName)
{
    // The entry calls act on the link itself.
    struct stat info;
    ASSERT_EQ(Files::Lstat("/fs/etfs/chain", info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Files::HostPathOfEntry("/fs/etfs/rootup"), Host("/fs/etfs/rootup"));
    // A mode given to an entry leaves a link and what it leads to as they are.
    ::chmod(Host("/victim").c_str(), 0600);
    ::chmod(Root().c_str(), 0755);
    EXPECT_EQ(Files::ChangeModeOfEntry("/fs/etfs/chain", 0777), 0);
    EXPECT_EQ(Files::ChangeModeOfEntry("/fs/etfs/root", 0777), 0);
    EXPECT_EQ(std::filesystem::status(Host("/victim")).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(std::filesystem::status(Root()).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(Files::Unlink("/fs/etfs/chain"), 0);
    EXPECT_EQ(ReadFile("/victim"), "inside");
}

TEST_F(DeviceFilesBeneathTest, TheProgramsOwnFilesReplaceALinkAtTheirName)
{
    TestSupport::StdoutCapture output;
    const int descriptor = Files::OpenOwnFile("/fs/etfs/chain", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(Files::Write(descriptor, "own", 3), 3);
    EXPECT_EQ(Files::Close(descriptor), 0);
    EXPECT_EQ(ReadFile("/victim"), "inside");
    struct stat info;
    ASSERT_EQ(Files::Lstat("/fs/etfs/chain", info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile("/fs/etfs/chain"), "own");
    EXPECT_NE(output.Text().find("/fs/etfs/chain was a symbolic link: removed"), std::string::npos);
}

namespace {

// The ways the program opens what must be a file: its own files, written or read, and the
// packages, read as a stream.
struct Opener {
    const char* name;
    std::function<bool(const std::string&)> opens;  // true when it opened
};

const Opener kOpeners[] = {
    {"own file, written", [](const std::string& path) {
         const int d = Files::OpenOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
         return d >= 0 && Files::Close(d) == 0;
     }},
    {"own file, appended to", [](const std::string& path) {
         const int d = Files::OpenOwnFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
         return d >= 0 && Files::Close(d) == 0;
     }},
    {"regular file, read", [](const std::string& path) {
         const int d = Files::OpenRegular(path, O_RDONLY);
         return d >= 0 && Files::Close(d) == 0;
     }},
    {"stream, read", [](const std::string& path) {
         std::FILE* f = Files::OpenStream(path, "rb");
         return f && std::fclose(f) == 0;
     }},
    {"stream, written", [](const std::string& path) {
         std::FILE* f = Files::OpenStream(path, "wb");
         return f && std::fclose(f) == 0;
     }},
    {"package stream", [](const std::string& path) {
         Platform::DeviceFileStream stream;
         return stream.open(path);
     }},
};

}  // namespace

// No open of a file waits on what stands at its name, and what is no file is refused with a line
// that names it and left as it is. Each open runs in a child with a deadline of its own: an open
// that waits fails the case instead of hanging the test.
TEST_F(DeviceFilesTest, OpensOfFilesNeverWaitAndRefuseWhatIsNoFile)
{
    MakeFolder("/fs/etfs");
    ASSERT_EQ(::mkfifo(Host("/fs/etfs/fifo").c_str(), 0644), 0);
    MakeFolder("/fs/etfs/folder");
    struct Standing {
        const char* path;
        bool reader;  // a reader holds the FIFO open, so an open to write would not fail on it
        int error;
        const char* line;
    } standing[] = {
        {"/fs/etfs/fifo", false, EINVAL, "/fs/etfs/fifo is a FIFO, not a file: not opened"},
        {"/fs/etfs/fifo", true, EINVAL, "/fs/etfs/fifo is a FIFO, not a file: not opened"},
        {"/fs/etfs/folder", false, EISDIR, "/fs/etfs/folder is a folder, not a file: not opened"},
    };
    const std::string outputFile = Root() + ".output";
    for (const Opener& opener : kOpeners) {
        for (const Standing& s : standing) {
            SCOPED_TRACE(std::string(opener.name) + " at " + s.path + (s.reader ? " with a reader" : ""));
            TestSupport::ChildProcess child([&] {
                const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || ::dup2(out, 1) < 0) {
                    return 3;
                }
                const int reader = s.reader ? ::open(Host(s.path).c_str(), O_RDONLY | O_NONBLOCK) : -1;
                const bool opened = opener.opens(s.path);
                const int error = errno;
                std::fflush(stdout);
                (void)reader;
                return opened ? 1 : error == s.error ? 0 : 2;
            });
            EXPECT_EQ(child.Wait(std::chrono::seconds(5)), 0) << "-1: the open waited; 1: it opened; 2: another errno";
            EXPECT_NE(TestSupport::ReadHostFile(outputFile).find(s.line), std::string::npos)
                << TestSupport::ReadHostFile(outputFile);
            struct stat info;
            ASSERT_EQ(Files::Lstat(s.path, info), 0);
            EXPECT_FALSE(S_ISREG(info.st_mode));
        }
    }
    std::filesystem::remove(outputFile);
}

// An own file that shares its data with another name is replaced, never written or cut through
// that name; a plain file is written as it stands.
TEST_F(DeviceFilesTest, OwnFilesWithMoreThanOneLinkAreMadeAfresh)
{
    MakeFolder("/fs/etfs");
    struct Case {
        const char* name;
        int flags;
    } cases[] = {
        {"truncated", O_WRONLY | O_CREAT | O_TRUNC},
        {"appended to", O_WRONLY | O_CREAT | O_APPEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("/shared", "not the program's");
        ASSERT_EQ(::link(Host("/shared").c_str(), Host("/fs/etfs/own").c_str()), 0);
        TestSupport::StdoutCapture output;
        const int descriptor = Files::OpenOwnFile("/fs/etfs/own", c.flags, 0644);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(Files::Write(descriptor, "own", 3), 3);
        EXPECT_EQ(Files::Close(descriptor), 0);
        EXPECT_NE(output.Text().find("/fs/etfs/own had 2 links: removed, and a fresh file made in its place"),
                  std::string::npos);
        EXPECT_EQ(ReadFile("/shared"), "not the program's");
        EXPECT_EQ(ReadFile("/fs/etfs/own"), "own");
        struct stat info;
        ASSERT_EQ(Files::Lstat("/fs/etfs/own", info), 0);
        EXPECT_EQ(info.st_nlink, 1u);

        // Alone, the file is written where it stands.
        TestSupport::StdoutCapture quiet;
        const int again = Files::OpenOwnFile("/fs/etfs/own", c.flags, 0644);
        ASSERT_GE(again, 0);
        EXPECT_EQ(Files::Write(again, "!", 1), 1);
        EXPECT_EQ(Files::Close(again), 0);
        EXPECT_EQ(quiet.Text(), "");
        EXPECT_EQ(ReadFile("/fs/etfs/own"), (c.flags & O_TRUNC) ? "!" : "own!");
        ASSERT_EQ(Files::Lstat("/fs/etfs/own", info), 0);
        Files::Unlink("/fs/etfs/own");
        Files::Unlink("/shared");
    }
}
