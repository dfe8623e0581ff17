// The walks of the file seam: they go down descriptor by descriptor, so no host limit on a
// path's length limits them and no symbolic link leads them anywhere; and the folders of a
// chain are made real where links stand.

#include "platform/DeviceTree.h"

#include "platform/DeviceFiles.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/FileFaultPlan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Files = Platform::DeviceFiles;
namespace Tree = Platform::DeviceTree;
using Operation = Platform::FileFaults::Operation;

class DeviceTreeTest : public TestSupport::DeviceTest {
protected:
    // A chain of folders below the top, each named by the part, with a file at the bottom; the
    // file's device path.
    std::string MakeDeepTree(const std::string& top, const std::string& part, size_t levels)
    {
        std::string path = top;
        EXPECT_EQ(Files::MakeFolder(path, 0777), 0);
        for (size_t i = 0; i < levels; ++i) {
            path += "/" + part;
            EXPECT_EQ(Files::MakeFolder(path, 0777), 0) << path.size();
        }
        path += "/file";
        const int descriptor = Files::Open(path, O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(descriptor, 0);
        Files::Close(descriptor);
        return path;
    }

    static int ModeOf(const std::string& devicePath)
    {
        struct stat info;
        return Files::Lstat(devicePath, info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }
};

TEST_F(DeviceTreeTest, WalksTreesDeeperThanTheHostPathLimitAndThanTheOpenFolders)
{
    MakeFolder("/fs/etfs");
    // Long names: the deepest device path is legal on the device, its host path is not.
    const std::string longName(200, 'n');
    const size_t levels = (4080 - std::string("/fs/etfs/long").size() - 5) / (longName.size() + 1);
    const std::string longFile = MakeDeepTree("/fs/etfs/long", longName, levels);
    ASSERT_LT(longFile.size(), 4090u);
    ASSERT_GT(Root().size() + longFile.size(), static_cast<size_t>(PATH_MAX));
    // Short names, many more levels than folders a walk holds open.
    const std::string deepFile = MakeDeepTree("/fs/etfs/deep", "d", 3 * Tree::kOpenFolders);

    for (const char* top : {"/fs/etfs/long", "/fs/etfs/deep/"}) {
        SCOPED_TRACE(top);
        size_t visited = 0;
        std::string last;
        ASSERT_EQ(Tree::Walk(top, [&](const Tree::Entry& entry) {
                      ++visited;
                      last = entry.devicePath;
                      return Tree::ChangeMode(entry, 0700);
                  }),
                  0);
        EXPECT_EQ(visited, (top[9] == 'l' ? levels : 3 * Tree::kOpenFolders) + 2);
        EXPECT_EQ(last, std::string(top).substr(0, 13));  // the top last, without its slash
    }
    EXPECT_EQ(ModeOf(longFile), 0700);
    EXPECT_EQ(ModeOf(deepFile), 0700);

    for (const char* top : {"/fs/etfs/long", "/fs/etfs/deep"}) {
        EXPECT_EQ(Tree::Walk(top, Tree::Remove), 0) << top;
        EXPECT_FALSE(Files::Stands(top)) << top;
    }
}

TEST_F(DeviceTreeTest, NoLinkLeadsAWalk)
{
    WriteFile("/outside/victim", "v");
    ::chmod(Host("/outside/victim").c_str(), 0600);
    ::chmod(Host("/outside").c_str(), 0750);
    MakeFolder("/fs/etfs/tree/sub");
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/tree/folder-link"));
    fs::create_symlink(Host("/outside/victim"), Host("/fs/etfs/tree/sub/file-link"));
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/linked"));
    fs::create_directory_symlink(Host("/fs/etfs/tree"), Host("/fs/etfs/tree-link"));

    EXPECT_EQ(Tree::Walk("/fs/etfs/tree", [](const Tree::Entry& e) { return Tree::ChangeMode(e, 0777); }), 0);
    EXPECT_EQ(ModeOf("/outside"), 0750);
    EXPECT_EQ(ModeOf("/outside/victim"), 0600);
    EXPECT_EQ(ModeOf("/fs/etfs/tree/sub"), 0777);

    // A link on the way to the top: the walk does not begin. A link at the top is the link.
    errno = 0;
    EXPECT_EQ(Tree::Walk("/fs/etfs/linked/victim", Tree::Remove), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(Tree::Walk("/fs/etfs/tree-link", Tree::Remove), 0);
    EXPECT_TRUE(Files::Stands("/fs/etfs/tree/sub"));

    EXPECT_EQ(Tree::Walk("/fs/etfs/tree", Tree::Remove), 0);
    EXPECT_FALSE(Files::Stands("/fs/etfs/tree"));
    EXPECT_EQ(ReadFile("/outside/victim"), "v");
    EXPECT_TRUE(fs::is_symlink(Host("/fs/etfs/linked")));
}

TEST_F(DeviceTreeTest, TheHookIsAskedWithEachEntrysDevicePathAndStopsTheWalk)
{
    WriteFile("/fs/etfs/tree/a/b", "b");
    WriteFile("/fs/etfs/tree/c", "c");
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching(Operation::Remove, "/fs/etfs/tree/a");
    plan.FailAll(EROFS);
    std::string failed;
    EXPECT_EQ(Tree::Walk("/fs/etfs/tree", [&](const Tree::Entry& entry) {
                  failed = entry.devicePath;
                  return Tree::Remove(entry);
              }),
              -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(failed, "/fs/etfs/tree/a/b");
    EXPECT_EQ(ReadFile("/fs/etfs/tree/a/b"), "b");
    std::vector<std::string> paths;
    for (const auto& step : plan.Seen()) {
        paths.push_back(step.path);
    }
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/fs/etfs/tree/a/b"), 1);
}

TEST_F(DeviceTreeTest, MakesTheFoldersOfAChainRealWhereLinksStand)
{
    struct Case {
        const char* name;
        const char* link;    // where a link to /outside/real stands ("" none)
        const char* folder;  // the chain made real
        std::vector<std::string> replaced;
        std::vector<std::string> printed = {};  // as the lines name them, when not as replaced
    };
    const Case cases[] = {
        {"AtTheEnd", "/fs/etfs/temp", "/fs/etfs/temp/", {"/fs/etfs/temp"}},
        {"OnTheWay", "/fs/etfs", "/fs/etfs/nvdata", {"/fs/etfs"}},
        {"AtTheTop", "/fs", "/fs/etfs/app", {"/fs"}},
        {"None", "", "/fs/etfs/temp", {}},
        {"BelowAMissingFolder", "", "/fs/etfs/missing/app", {}},
        // A name from a manifest may hold anything: the line shows it escaped.
        {"AControlCharacterInTheName", "/fs/etfs/te\x1b[2Jmp", "/fs/etfs/te\x1b[2Jmp/app", {"/fs/etfs/te\x1b[2Jmp"},
         {"/fs/etfs/te\\x1b[2Jmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Host("/fs"));
        fs::remove_all(Host("/outside"));
        WriteFile("/outside/real/etfs/temp/kept", "k");
        MakeFolder("/fs/etfs/temp");
        if (*c.link) {
            fs::remove_all(Host(c.link));
            fs::create_directory_symlink(Host("/outside/real"), Host(c.link));
        }
        std::vector<std::string> replaced;
        TestSupport::StdoutCapture output;
        EXPECT_EQ(Tree::MakeFoldersReal(c.folder, &replaced), 0);
        EXPECT_EQ(replaced, c.replaced);
        const std::string text = output.Text();
        for (const std::string& folder : c.printed.empty() ? c.replaced : c.printed) {
            EXPECT_NE(text.find(folder + " was a symbolic link: removed, and a folder made in its place\n"),
                      std::string::npos)
                << text;
        }
        for (std::string part = c.folder; part.size() > 1; part = fs::path(part).parent_path().string()) {
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Host(part)))) << part;
        }
        EXPECT_EQ(ReadFile("/outside/real/etfs/temp/kept"), "k");
        EXPECT_FALSE(Files::Stands("/fs/etfs/missing"));
    }
}

TEST_F(DeviceTreeTest, ALinkThatCannotBeReplacedFailsWithTheReason)
{
    MakeFolder("/outside");
    MakeFolder("/fs/etfs");
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/temp"));
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching(Operation::Remove, "/fs/etfs/temp");
    plan.FailAll(EROFS);
    std::vector<std::string> replaced;
    TestSupport::StdoutCapture quiet;
    EXPECT_EQ(Tree::MakeFoldersReal("/fs/etfs/temp", &replaced), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(replaced.empty());
    EXPECT_TRUE(fs::is_symlink(Host("/fs/etfs/temp")));
}

}  // namespace
