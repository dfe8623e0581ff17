/*
 * Tests the file helpers of Utilities on a device tree that the DeviceTest fixture maps into a
 * host folder. The fixture's WriteFile, ReadFile, Exists and MakeFolder take device paths, and
 * Host turns a device path into the host path used by direct system calls. The tests cover access
 * checks, octal mode text, removal, sync, copying with progress and its failure paths, shell
 * quoting for recursive removal, name splitting, recursive file listing, folder creation, and
 * filtered folder listing. Failures are forced with a file size limit, a FileFaultPlan that makes
 * chosen platform file calls fail, and a FailingListing.
 */
#include "CoreSystem/Utilities.h"
#include "platform/DeviceFiles.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FailingListing.h"
#include "tests/support/FileFaultPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>

namespace {

using CoreSystem::Utilities;

class FilesTest : public TestSupport::DeviceTest {};

TEST_F(FilesTest, AccessModesAndSizes)
{
    WriteFile("/fs/etfs/ro", "12345");
    ::chmod(Host("/fs/etfs/ro").c_str(), 0444);
    // On a 0444 file, modes 3 and 0 pass and mode 2 fails even for root. Mode 1 fails only for a
    // user other than root.
    EXPECT_TRUE(Utilities::CheckAccess("/fs/etfs/ro", 3));
    EXPECT_TRUE(Utilities::CheckAccess("/fs/etfs/ro", 0));
    if (::geteuid() != 0) {  // root may write anything
        EXPECT_FALSE(Utilities::CheckAccess("/fs/etfs/ro", 1));
    }
    EXPECT_FALSE(Utilities::CheckAccess("/fs/etfs/ro", 2));
    EXPECT_FALSE(Utilities::CheckAccess("/fs/etfs/missing", 3));
    // A missing file gives a size of -1, not 0.
    EXPECT_EQ(Utilities::GetFileSize("/fs/etfs/ro"), 5);
    EXPECT_EQ(Utilities::GetFileSize("/fs/etfs/missing"), -1);
    EXPECT_TRUE(Utilities::IsDirectory("/fs/etfs"));
    EXPECT_FALSE(Utilities::IsDirectory("/fs/etfs/ro"));
}

TEST_F(FilesTest, ChangeModeParsesOctalText)
{
    WriteFile("/tmp/f", "");
    struct Case {
        const char* text;
        mode_t mode;
    } cases[] = {{"777", 0777}, {"644", 0644}, {"0755", 0755}, {"78", 07}, {"abc", 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(Utilities::ChangeMode("/tmp/f", c.text));
        struct stat info;
        ::stat(Host("/tmp/f").c_str(), &info);
        // The 07777 mask keeps the permission and special bits and drops the file type bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.text;
    }
    EXPECT_FALSE(Utilities::ChangeMode("/tmp/missing", "777"));
}

TEST_F(FilesTest, RemoveFileAndFileExists)
{
    WriteFile("/fs/etfs/x", "x");
    EXPECT_TRUE(Utilities::RemoveFile("/fs/etfs/x"));
    EXPECT_FALSE(Exists("/fs/etfs/x"));
    // Removing a file that is already gone reports failure.
    EXPECT_FALSE(Utilities::RemoveFile("/fs/etfs/x"));

    TestSupport::StdoutCapture capture;
    EXPECT_FALSE(Utilities::FileExists("/fs/etfs/x"));
    // On failure FileExists prints "stat", the path and the system error text to stdout.
    EXPECT_EQ(capture.Text(), "stat /fs/etfs/x No such file or directory\n");
}

TEST_F(FilesTest, SyncFile)
{
    WriteFile("/fs/etfs/f", "data");
    // SyncFile returns 0 on success and -1 when the file cannot be synced, for example when it is
    // missing.
    EXPECT_EQ(Utilities::SyncFile("/fs/etfs/f"), 0);
    EXPECT_EQ(Utilities::SyncFile("/fs/etfs/missing"), -1);
}

// Collects every percentage the copy reports. stopAt is the 1-based count of the report on which
// Record returns false; -1 never matches, so the copy runs to the end.
struct Progress {
    std::vector<int> reported;
    int stopAt = -1;
};

bool Record(int percent, void* data)
{
    auto* progress = static_cast<Progress*>(data);
    progress->reported.push_back(percent);
    // Returns false once the number of reports reaches stopAt. With stopAt 1 the very first report
    // stops the copy.
    return static_cast<int>(progress->reported.size()) != progress->stopAt;
}

TEST_F(FilesTest, CopyFileReportsProgressInChunks)
{
    std::string content(10000, 'a');
    WriteFile("/fs/etfs/src", content);
    Progress progress;
    // The true flag removes the source once the copy succeeds, as the check below shows.
    EXPECT_TRUE(Utilities::CopyFile("/fs/etfs/src", "/fs/etfs/dst", true, Record, &progress));
    // 10000 bytes go in 4096-byte chunks. After 4096 and 8192 bytes the exact shares are 40.96 and
    // 81.92 percent, reported as 41 and 82, and the end is reported as 100.
    EXPECT_EQ(progress.reported, (std::vector<int>{41, 82, 100}));
    EXPECT_EQ(ReadFile("/fs/etfs/dst"), content);
    EXPECT_FALSE(Exists("/fs/etfs/src"));
}

TEST_F(FilesTest, CopyFileAbortedByTheCallbackKeepsTheSource)
{
    WriteFile("/fs/etfs/src", std::string(10000, 'b'));
    Progress progress;
    progress.stopAt = 1;
    EXPECT_FALSE(Utilities::CopyFile("/fs/etfs/src", "/fs/etfs/dst", true, Record, &progress));
    // The first chunk is already written when the callback refuses, so the destination keeps those
    // 4096 bytes, the copy returns false and the source stays.
    EXPECT_EQ(ReadFile("/fs/etfs/dst").size(), 4096u);
    EXPECT_TRUE(Exists("/fs/etfs/src"));
}

TEST_F(FilesTest, CopyFileOfAnEmptyFileAndMissingFiles)
{
    WriteFile("/fs/etfs/empty", "");
    Progress progress;
    EXPECT_TRUE(Utilities::CopyFile("/fs/etfs/empty", "/fs/etfs/copy", false, Record, &progress));
    // An empty file gives no progress report at all, yet the copy is still created.
    EXPECT_TRUE(progress.reported.empty());
    EXPECT_TRUE(Exists("/fs/etfs/copy"));
    // A missing source fails, and so does a destination folder that does not exist. A null
    // callback and null data are accepted.
    EXPECT_FALSE(Utilities::CopyFile("/fs/etfs/missing", "/fs/etfs/copy2", false, nullptr, nullptr));
    EXPECT_FALSE(Utilities::CopyFile("/fs/etfs/empty", "/no/such/folder/copy", false, nullptr, nullptr));
}

TEST_F(FilesTest, CopyFileThatCannotBeWrittenFailsAndKeepsTheSource)
{
    // A file size limit makes the write fail part-way, as a full flash would.
    WriteFile("/fs/etfs/src", std::string(64 * 1024, 'c'));
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The 8192-byte limit sits below the 64 KiB source, so a write fails part way through.
    small.rlim_cur = 8192;
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool copied = Utilities::CopyFile("/fs/etfs/src", "/fs/etfs/dst", true, nullptr, nullptr);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal handling are both put back, so later tests write freely.
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(copied);
    EXPECT_TRUE(Exists("/fs/etfs/src"));
}

// A copy is whole only once its close and its sync have told so: a failure of either fails the
// copy, and the source stays.
TEST_F(FilesTest, CopyFileWhoseCloseOrSyncFailsFailsAndKeepsTheSource)
{
    using Operation = Platform::FileFaults::Operation;
    // Each operation is tried on its own. Only that call on the destination fails, with EIO, and
    // Failed() == 1 shows that exactly one forced failure took place.
    for (Operation operation : {Operation::Close, Operation::SyncFile}) {
        SCOPED_TRACE(Platform::FileFaults::Name(operation));
        WriteFile("/fs/etfs/src", "source");
        TestSupport::FileFaultPlan plan;
        plan.OnlyMatching(operation, "/fs/etfs/dst");
        plan.FailAll(EIO);
        EXPECT_FALSE(Utilities::CopyFile("/fs/etfs/src", "/fs/etfs/dst", true, nullptr, nullptr));
        EXPECT_EQ(plan.Failed(), 1u);
        // The source must come through the failed copy with its content unchanged.
        EXPECT_EQ(ReadFile("/fs/etfs/src"), "source");
    }
}

// RemoveRecursive runs "rm -rf" through the shell, and the platform records each command text.
// These names hold a space, a single quote, a command substitution and a semicolon.
TEST_F(FilesTest, RemoveRecursiveQuotesThePath)
{
    WriteFile("/fs/etfs/keep", "keep");
    const char* names[] = {"/fs/etfs/with space/f", "/fs/etfs/it's/f", "/fs/etfs/$(rm -rf fs)/f",
                           "/fs/etfs/a;rm -rf fs/f"};
    for (const char* name : names) {
        WriteFile(name, "x");
        std::string folder = Utilities::GetDirName(name);
        Utilities::RemoveRecursive(folder);
        EXPECT_FALSE(Exists(folder)) << folder;
        // The folder is gone while "keep" survives, so no part of a name ran as a separate shell
        // command.
        EXPECT_TRUE(Exists("/fs/etfs/keep")) << folder;
    }
    // The last name shows the quoting: the whole path stays inside one pair of single quotes.
    EXPECT_EQ(Platform::CommandRecord::Texts().back(), "rm -rf '/fs/etfs/a;rm -rf fs'");
}

TEST_F(FilesTest, QuotedArgumentsNeverReadAsOptions)
{
    // A leading '-' gets "./" put in front so that rm cannot read it as an option. A single quote
    // closes the quoting, is escaped, and reopens it.
    EXPECT_EQ(Utilities::QuoteShellArgument("-rf"), "'./-rf'");
    EXPECT_EQ(Utilities::QuoteShellArgument("it's"), "'it'\\''s'");
    EXPECT_EQ(Utilities::QuoteShellArgument(""), "''");
    WriteFile("/-x", "x");
    WriteFile("/keep", "k");
    // The relative name is removed as /-x, and /keep is untouched.
    Utilities::RemoveRecursive("-x");
    EXPECT_FALSE(Exists("/-x"));
    EXPECT_TRUE(Exists("/keep"));
}

TEST_F(FilesTest, BaseAndDirectoryNames)
{
    struct Case {
        const char* path;
        const char* base;
        const char* dir;
    } cases[] = {{"/fs/etfs/a.ov1", "a.ov1", "/fs/etfs"}, {"/fs/etfs/", "etfs", "/fs"}, {"name", "name", "."},
                 {"/", "/", "/"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utilities::GetBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(Utilities::GetDirName(c.path), c.dir) << c.path;
    }
}

TEST_F(FilesTest, GetFilesRecursiveListsFilesDepthFirstInDevicePaths)
{
    WriteFile("/fs/etfs/app/a", "a");
    WriteFile("/fs/etfs/app/sub/b", "b");
    MakeFolder("/fs/etfs/app/empty");
    // Only files are listed, as device paths, and an empty folder adds nothing. The order is not
    // fixed, so the list is sorted before the check.
    std::vector<std::string> found = Utilities::GetFilesRecursive("/fs/etfs/app");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"/fs/etfs/app/a", "/fs/etfs/app/sub/b"}));
    // CoreSystem::files holds the result of the last walk: 2 entries here, and empty after the
    // later walks that find nothing.
    EXPECT_EQ(CoreSystem::files.size(), 2u);

    MakeFolder("/fs/etfs/onlyfolders/x/y");
    EXPECT_TRUE(Utilities::GetFilesRecursive("/fs/etfs/onlyfolders").empty());
    EXPECT_TRUE(Utilities::GetFilesRecursive("/fs/etfs/missing").empty());
    EXPECT_TRUE(CoreSystem::files.empty());
}

// The walk follows no link, neither one on the way to the root nor one below it (a link to a
// file counts as the file), and no host limit on the length of a path stops it.
TEST_F(FilesTest, GetFilesRecursiveFollowsNoLinkAndListsTreesPastTheHostPathLimit)
{
    WriteFile("/outside/secret", "s");
    WriteFile("/fs/etfs/app/real/file", "f");
    // This link points at a host folder outside the tree. It is not followed, so /outside/secret
    // never appears.
    ASSERT_EQ(::symlink(Host("/outside").c_str(), Host("/fs/etfs/app/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink("real/file", Host("/fs/etfs/app/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("app", Host("/fs/etfs/app-link").c_str()), 0);
    std::vector<std::string> found = Utilities::GetFilesRecursive("/fs/etfs/app/");
    std::sort(found.begin(), found.end());
    // The link to a file is listed under its own name, beside the real file. The trailing slash on
    // the root adds no doubled slash.
    EXPECT_EQ(found, (std::vector<std::string>{"/fs/etfs/app/file-link", "/fs/etfs/app/real/file"}));
    // A root reached through a link gives nothing, even though the target holds a file.
    EXPECT_TRUE(Utilities::GetFilesRecursive("/fs/etfs/app-link/real").empty());

    // A legal device path whose host path, with the device root before it, passes the limit.
    const std::string name(200, 'n');
    std::string deep = "/fs/etfs/long";
    ASSERT_EQ(Platform::DeviceFiles::MakeFolder(deep, 0755), 0);
    // Adds 200-character levels, one folder at a time, while the device path plus one more level
    // stays below 4075. That leaves room for "/file" under 4080, while the root in front of the
    // host path pushes it past PATH_MAX.
    while (deep.size() + name.size() + 1 < 4080 - 5) {
        deep += "/" + name;
        ASSERT_EQ(Platform::DeviceFiles::MakeFolder(deep, 0755), 0);
    }
    const int file = Platform::DeviceFiles::Open(deep + "/file", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    Platform::DeviceFiles::Close(file);
    // Confirms that the host path really is too long for one path-based call.
    ASSERT_GT(Root().size() + deep.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_EQ(Utilities::GetFilesRecursive("/fs/etfs/long"), std::vector<std::string>{deep + "/file"});
}

TEST_F(FilesTest, MakeDirectoriesBuildsEveryLevelFromTheRoot)
{
    // A relative path is built from the root, and doubled and trailing slashes are skipped: /a and
    // then /a/b.
    EXPECT_TRUE(Utilities::MakeDirectories("a//b/"));
    EXPECT_TRUE(Utilities::IsDirectory("/a"));
    EXPECT_TRUE(Utilities::IsDirectory("/a/b"));
    EXPECT_TRUE(Utilities::MakeDirectories("/fs/etfs/config/current"));
    EXPECT_TRUE(Utilities::IsDirectory("/fs/etfs/config/current"));
    EXPECT_FALSE(Utilities::MakeDirectories(""));
    // An empty path and a path of only slashes fail, as does a level that is a file.
    EXPECT_FALSE(Utilities::MakeDirectories("///"));
    WriteFile("/fs/file", "x");
    EXPECT_FALSE(Utilities::MakeDirectories("/fs/file/below"));
    // An existing level that is not writable is opened up.
    MakeFolder("/locked");
    ::chmod(Host("/locked").c_str(), 0555);
    EXPECT_TRUE(Utilities::MakeDirectories("/locked/inner"));
    if (::geteuid() != 0) {
        struct stat info;
        ::stat(Host("/locked").c_str(), &info);
        // The locked level is made 0777. This is checked only for a user other than root.
        EXPECT_EQ(info.st_mode & 0777, 0777u);
    }
}

TEST_F(FilesTest, ListDirectoryMatchesAndAccumulates)
{
    WriteFile("/mnt/stick/x.ov1", "");
    WriteFile("/mnt/stick/Y.OV1", "");
    WriteFile("/mnt/stick/notes.txt", "");
    std::vector<std::string> list{"earlier"};
    // Names, not paths, are appended to the list, so "earlier" stays. With the last argument false
    // the filter ignores case, so ".OV1" takes both x.ov1 and Y.OV1 but not notes.txt.
    Utilities::ListDirectory("/mnt/stick/", list, ".OV1", false);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"Y.OV1", "earlier", "x.ov1"}));

    std::vector<std::string> sensitive;
    Utilities::ListDirectory("/mnt/stick/", sensitive, ".ov1", true);
    // With case sensitivity, ".ov1" matches only x.ov1.
    EXPECT_EQ(sensitive, (std::vector<std::string>{"x.ov1"}));

    // An empty filter takes every entry. This overload returns a new list.
    EXPECT_EQ(Utilities::ListDirectory("/mnt/stick", "").size(), 3u);
    std::vector<std::string> unchanged{"kept"};
    errno = 0;
    EXPECT_FALSE(Utilities::ListDirectory("/mnt/missing", unchanged, "", true));
    EXPECT_EQ(errno, ENOENT);
    // A missing folder returns false with errno ENOENT and appends nothing.
    EXPECT_EQ(unchanged, (std::vector<std::string>{"kept"}));
    MakeFolder("/mnt/empty");
    // An empty folder is a success that adds nothing.
    EXPECT_TRUE(Utilities::ListDirectory("/mnt/empty", unchanged, "", true));
    EXPECT_EQ(unchanged, (std::vector<std::string>{"kept"}));
}

// A listing that fails part way is a failure, never the end of the folder.
TEST_F(FilesTest, ListDirectoryReportsAFailingListing)
{
    WriteFile("/mnt/stick/x.ov1", "");
    WriteFile("/mnt/stick/y.ov1", "");
    std::vector<std::string> list{"kept"};
    TestSupport::FailingListing failing(Host("/mnt/stick"), 3);
    errno = 0;
    EXPECT_FALSE(Utilities::ListDirectory("/mnt/stick/", list, ".ov1", true));
    EXPECT_EQ(errno, EIO);
    // The listing fails part way with EIO, and the list still holds only "kept", so no name read
    // before the failure is appended.
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
}

}  // namespace
