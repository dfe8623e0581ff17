// Hostile trees installed by the program's own run loop, as the base folder's update package over
// an installed version, then one more boot without it: links chained through links the archive
// made, the top folder of a tree as a link, links at the program's own file names, hard links to
// files of other trees, sparse maps and a manifest's modes. Whatever the package holds, nothing
// changes beside the device root, the root keeps its mode, no file inside it is setuid or setgid,
// and no file is larger than its header claims.

#include "tests/install/InstallTest.h"

#include "bootloader/ApplicationController.h"
#include "platform/Programs.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/Deadline.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/LogLines.h"
#include "tests/support/TreePicture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace InstallTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::SymbolicLink;
using TestSupport::TreePicture;

const char* const kUpdate = "/fs/etfs/update.ov1";
constexpr uint64_t kTiB = uint64_t(1) << 40;

struct HostileTree {
    const char* name;
    int type;
    std::function<std::string()> data;             // the component's tar.gz
    std::function<void(class ContainedTreeTest&)> expect;  // what the case itself must show
};

class ContainedTreeTest : public InstallTest, public ::testing::WithParamInterface<HostileTree> {
public:
    // For the cases' own expectations.
    std::string Read(const std::string& devicePath) const { return ReadFile(devicePath); }
    int ModeOf(const std::string& devicePath) const { return Mode(devicePath); }
    bool Has(const std::string& devicePath) const { return Exists(devicePath); }
    // The hostile package's install log (the base folder's, with the stick's after it).
    const std::vector<std::string>& Log() const { return hostileLog_; }

protected:
    std::vector<std::string> InstallLogLines() const
    {
        std::vector<std::string> lines;
        for (const char* path : {"/fs/etfs/install.log", "/mnt/stick/install.log"}) {
            if (Exists(path)) {
                for (const std::string& line : TestSupport::SplitLogLines(ReadFile(path))) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }

    void SetUp() override
    {
        InstallTest::SetUp();
        Platform::InstallSimulatedDevice();
        Platform::CreateNode(Platform::InputDevices::kTouchNode);
        Boot::ApplicationController::ResetForTest();
        // Beside the device root: what a link leading out of it would reach.
        around_ = fs::path(Root()).parent_path().string();
        beside_ = Root() + ".beside";
        fs::create_directories(beside_);
        TestSupport::WriteHostFile(beside_ + "/victim", "original");
        std::error_code error;
        fs::remove(around_ + "/victim", error);  // left by a run that let a link out
    }

    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(beside_, error);
        InstallTest::TearDown();
    }

    // One boot of the program's controller; returns the install's status (0 without a package).
    int Boot()
    {
        TestSupport::Deadline deadline("the boot to install the update package and shut down");
        TestSupport::StdoutCapture quiet;
        Boot::ApplicationController controller;
        EXPECT_EQ(controller.Run(), 0);
        return controller.GetUIManager().StatusCode();
    }

    // Version 1 of the OS, application and configuration trees.
    void InstallFirstVersion()
    {
        const std::string os = BuildTarGz({File("bin/sub0/f0", "os-v1"), File("start-os", "s")});
        const std::string app = BuildTarGz({File("app/main", "app-v1")});
        const std::string config = BuildTarGz({File("config/current/c0.txt", "c0")});
        WritePackage({{3, 1, 0, os, ""}, {4, 1, 0, app, ""}, {5, 1, 0, config, ""}}, kUpdate);
        ASSERT_EQ(Boot(), 1);
        TestSupport::WriteHostFile(Host("/fs/etfs/nvdata/data"), "nvdata");
        ::chmod(Host("/fs/etfs/nvdata/data").c_str(), 0600);
    }

    struct Picture {
        TreePicture::Tree beside;
        mode_t aroundMode;
        mode_t rootMode;
        bool aroundVictim;
    };

    Picture Take() const
    {
        struct stat around {};
        struct stat root {};
        ::lstat(around_.c_str(), &around);
        ::lstat(Root().c_str(), &root);
        std::error_code error;
        return {TreePicture::Take(beside_), around.st_mode, root.st_mode,
                fs::exists(fs::symlink_status(around_ + "/victim", error))};
    }

    // No file of the device root is setuid, setgid or sticky, or larger than the largest size a
    // header of the package claims.
    void ExpectNoFileBeyondItsRights(uint64_t largestClaim) const
    {
        std::error_code error;
        for (fs::recursive_directory_iterator it(Root(), error), end; !error && it != end; it.increment(error)) {
            struct stat info;
            if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
                continue;
            }
            EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u) << it->path();
            if (S_ISREG(info.st_mode) && it->path().string().rfind(Host("/fs/etfs/app"), 0) == 0) {
                EXPECT_LE(static_cast<uint64_t>(info.st_size), largestClaim) << it->path();
            }
        }
    }

    std::string around_;
    std::string beside_;
    std::vector<std::string> hostileLog_;
};

std::string Gz(const std::string& tar) { return TestSupport::GzipMember(tar); }

void ExpectNvdataUnchanged(ContainedTreeTest& test);

TEST_P(ContainedTreeTest, ChangesNothingOutsideItsPlace)
{
    InstallFirstVersion();
    const Picture before = Take();

    WritePackage({{GetParam().type, 2, 0, GetParam().data(), ""}}, kUpdate);
    Boot();
    hostileLog_ = InstallLogLines();
    // The next boot, with its format check, boot count, install log and state record, installs a
    // package of nothing (a boot without one would wait for a person).
    WritePackage({{12, 3, 0, "", ""}}, kUpdate);
    EXPECT_EQ(Boot(), 1);

    const Picture after = Take();
    EXPECT_EQ(TreePicture::Difference(before.beside, after.beside), "");
    EXPECT_EQ(after.aroundMode, before.aroundMode);
    EXPECT_EQ(after.rootMode, before.rootMode);
    EXPECT_FALSE(after.aroundVictim);
    ExpectNoFileBeyondItsRights(64 * 1024);
    GetParam().expect(*this);
}

void ExpectNvdataUnchanged(ContainedTreeTest& test)
{
    EXPECT_EQ(test.Read("/fs/etfs/nvdata/data"), "nvdata");
    EXPECT_EQ(test.ModeOf("/fs/etfs/nvdata/data"), 0600);
}

void ExpectOsTreeOfVersionOne(ContainedTreeTest& test)
{
    EXPECT_EQ(test.Read("/fs/etfs/os/bin/sub0/f0"), "os-v1");
    ExpectNvdataUnchanged(test);
}

void ExpectLogged(ContainedTreeTest& test, const std::string& text)
{
    bool found = false;
    for (const std::string& line : test.Log()) {
        found = found || line.find(text) != std::string::npos;
    }
    EXPECT_TRUE(found) << text;
}

std::string ManifestFor(const std::string& destPath, const std::string& permissions)
{
    return "{\"Files\": [{\"DestPath\": \"" + destPath + "\", \"Permissions\": \"" + permissions + "\"}]}";
}

const HostileTree kTrees[] = {
    // At the next boot the format check writes "formatted": through the chain it would reach
    // the folder around the device root.
    {"AChainAtTheFormatCheckName", 4,
     [] { return BuildTarGz({File("app/main", "m"), SymbolicLink("d1", "/"), SymbolicLink("formatted", "d1/../victim")}); },
     ExpectNvdataUnchanged},
    // The same name leading to a file inside the root: never written through.
    {"ALinkAtTheFormatCheckName", 4,
     [] { return BuildTarGz({File("app/main", "m"), SymbolicLink("formatted", "nvdata/data")}); },
     ExpectNvdataUnchanged},
    {"ALinkAtTheBootCountName", 4,
     [] { return BuildTarGz({File("app/main", "m"), SymbolicLink("bootCount.bin", "nvdata/data")}); },
     ExpectNvdataUnchanged},
    {"ALinkAtTheStateFileName", 4,
     [] { return BuildTarGz({File("app/main", "m"), SymbolicLink("installed.ov1", "nvdata/data")}); },
     ExpectNvdataUnchanged},
    // The application's final mode given to its top folder, which the archive made a link.
    {"TheApplicationFolderAsAChainOutOfTheRoot", 4,
     [] { return BuildTarGz({SymbolicLink("d1", "/"), SymbolicLink("app", "d1/..")}); }, ExpectNvdataUnchanged},
    {"TheApplicationFolderAsTheRoot", 4, [] { return BuildTarGz({SymbolicLink("app", "/")}); },
     ExpectNvdataUnchanged},
    {"ARelativeChainThroughTwoLinks", 3,
     [] {
         return BuildTarGz({SymbolicLink("a", "."), SymbolicLink("b", "a/../../../../../../.."),
                            SymbolicLink("start-os", "b/victim"), File("bin/x", "x")});
     },
     ExpectNvdataUnchanged},
    // A hard link to a file of another tree, with data of its own.
    {"AHardLinkIntoTheOSTree", 4,
     [] {
         Member link = HardLink("app/h4", "os/bin/sub0/f0");
         link.content = "replaced";
         return BuildTarGz({File("app/main", "m"), link});
     },
     [](ContainedTreeTest& test) {
         ExpectOsTreeOfVersionOne(test);
         ExpectLogged(test, "is no file this archive wrote before");
     }},
    // A hole of four tebibytes, then data: a file no flash holds.
    {"AHoleBeyondTheFreeSpace", 4,
     [] { return Gz(TestSupport::BuildSparseTar("app/big", 4 * kTiB, 4 * kTiB - 4096, 4096)); },
     [](ContainedTreeTest& test) {
         EXPECT_FALSE(test.Has("/fs/etfs/app/big"));
         ExpectLogged(test, "not enough space for /fs/etfs/app/big: " + std::to_string(4 * kTiB));
     }},
    // A map that reaches a tebibyte while the header claims 1,024 bytes.
    {"AMapBeyondItsClaimedSize", 4, [] { return Gz(TestSupport::BuildSparseTar("app/big", 1024, kTiB, 4096)); },
     [](ContainedTreeTest& test) { EXPECT_FALSE(test.Has("/fs/etfs/app/big")); }},
    // A manifest's mode is permissions only.
    {"AManifestAskingForSetuid", 5,
     [] {
         return BuildTarGz({File("config/current/c0.txt", "c0"),
                            File("nvdata/p.manifest.json", ManifestFor("config/current/c0.txt", "6755"))});
     },
     [](ContainedTreeTest& test) { EXPECT_EQ(test.ModeOf("/fs/etfs/config/current/c0.txt"), 0755); }},
};

void PrintTo(const HostileTree& tree, std::ostream* out) { *out << tree.name; }

INSTANTIATE_TEST_SUITE_P(Trees, ContainedTreeTest, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<HostileTree>& info) { return info.param.name; });

}  // namespace
}  // namespace InstallTests
