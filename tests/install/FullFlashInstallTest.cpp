// Installs on a flash that fills up or fails under them: a component whose folders, data or sync
// do not reach the flash fails and says why in the install log, and the installed-state file
// never claims a version whose files are not whole.

#include "tests/install/InstallTest.h"

#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FileFaultPlan.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace InstallTests {
namespace {

using Operation = Platform::FileFaults::Operation;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::FileFaultPlan;

bool Logged(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& each : lines) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

class FullFlashInstallTest : public InstallTest {
protected:
    std::map<int, int> StateOnFlash() const
    {
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        return records;
    }

    // An OS and an application of version 1 installed, as the device had them.
    void InstallVersionOne()
    {
        std::string first = WritePackage({{3, 1, 0, BuildTarGz({File("kernel", "os 1")}), ""},
                                          {4, 1, 0, BuildTarGz({File("app/start.sh", "app 1")}), ""}},
                                         "/mnt/stick/first.ov1");
        ASSERT_EQ(Install(first), 1);
        ASSERT_EQ(StateOnFlash(), (std::map<int, int>{{3, 1}, {4, 1}}));
    }

    std::string VersionTwo()
    {
        return WritePackage({{3, 2, 0, BuildTarGz({File("kernel", "os 2")}), ""},
                             {4, 2, 0, BuildTarGz({File("app/start.sh", "app 2")}), ""}},
                            "/mnt/stick/second.ov1");
    }
};

TEST_F(FullFlashInstallTest, AStateFileThatCannotBeWrittenFailsTheInstall)
{
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/update.ov1");
    FileFaultPlan plan;
    plan.OnlyMatching("/fs/etfs/installed.ov1");
    plan.FailAll(ENOSPC);
    EXPECT_EQ(Install(path), 0);
    EXPECT_EQ(LastLogLine(), "Installed state not written to /fs/etfs/installed.ov1: No space left on device");
    EXPECT_FALSE(Logged(LogLines(), "Installation successful"));
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Manager().StateUnwritten());
}

// Each folder the application installer makes after its tree: one that cannot be made fails the
// component, before the state file claims the new version.
TEST_F(FullFlashInstallTest, AFolderThatCannotBeMadeFailsTheApplication)
{
    for (const char* folder : {"/fs/etfs/script", "/fs/etfs/temp", "/fs/etfs/nvdata/mhrs", "/fs/etfs/nvdata/versions",
                               "/fs/etfs/root"}) {
        SCOPED_TRACE(folder);
        std::string path = WritePackage({{4, 7, 0, BuildTarGz({File("app/start.sh", "app")}), ""}});
        FileFaultPlan plan;
        plan.OnlyMatching(Operation::MakeFolder, folder);
        plan.FailAll(ENOSPC);
        EXPECT_EQ(Install(path), 0);
        EXPECT_EQ(plan.Failed(), 1u);
        std::string shown = std::string(folder) + "/";
        EXPECT_TRUE(Logged(LogLines(), "Application: Cannot create " + shown + ": No space left on device"))
            << LastLogLine();
        EXPECT_FALSE(Logged(LogLines(), "-- Application Update Complete -- "));
        EXPECT_EQ(StateOnFlash().count(4), 0u);
    }
}

TEST_F(FullFlashInstallTest, AFailedSyncOfATreeFailsItsComponent)
{
    struct Case {
        int type;
        const char* tree;
        const char* line;
        std::string data;
    };
    const Case cases[] = {
        {3, "/fs/etfs/os", "OS: Sync of /fs/etfs/os/ failed: Input/output error", BuildTarGz({File("kernel", "k")})},
        {4, "/fs/etfs/app", "Application: Sync of /fs/etfs/app/ failed: Input/output error",
         BuildTarGz({File("app/start.sh", "a")})},
        {5, "/fs/etfs/config", "Configuration: Sync of /fs/etfs/config/ failed: Input/output error",
         BuildTarGz({File("config/c", "c")})},
        {11, "/fs/etfs/map", "MapsEngine: Sync of /fs/etfs/map/ failed: Input/output error",
         BuildTarGz({File("map/MapsEngine/engine", "e")})},
        // With a manifest the listed files are synced one by one; the tree is synced all the same.
        {5, "/fs/etfs/config", "Configuration: Sync of /fs/etfs/config/ failed: Input/output error",
         BuildTarGz({File("config/c", "c"), File("config/d", "d"),
                     File("nvdata/config.manifest.json",
                          R"({"Files": [{"DestPath": "config/c", "Permissions": "0644"}]})")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        std::string path = WritePackage({{c.type, 1, 0, c.data, ""}});
        FileFaultPlan plan;
        plan.OnlyMatching(Operation::SyncFileSystem, c.tree);
        plan.FailAll(EIO);
        EXPECT_EQ(Install(path), 0);
        EXPECT_GE(plan.Failed(), 1u);
        EXPECT_TRUE(Logged(LogLines(), c.line)) << LastLogLine();
        EXPECT_FALSE(Exists(kStatePath));
    }
}

// A mode a manifest asks for that does not reach its file leaves a tree the package did not ask
// for: the component fails, with the file and the cause in the log, and no record claims it.
TEST_F(FullFlashInstallTest, AManifestModeThatCannotBeSetFailsTheConfiguration)
{
    const std::string path = WritePackage(
        {{5, 1, 0,
          BuildTarGz({File("config/private", "p", 0644),
                      File("nvdata/config.manifest.json",
                           R"({"Files": [{"DestPath": "config/private", "Permissions": "0600"}]})")}),
          ""}});
    FileFaultPlan plan;
    plan.OnlyMatching(Operation::ChangeMode, "/fs/etfs/config/private");
    plan.FailAll(EIO);
    EXPECT_EQ(Install(path), 0);
    EXPECT_EQ(plan.Failed(), 1u);
    // The line is the installer's own text, ended by a lone LF: the next line follows it.
    const std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("ComponentInstallerBase::ApplyManifestPermissions - chmod of /fs/etfs/config/private "
                          "failed: Input/output error\n",
                          0) == 0;
    })) << LastLogLine();
    EXPECT_FALSE(Logged(LogLines(), "-- Configuration Update Complete --"));
    EXPECT_EQ(StateOnFlash().count(5), 0u);
}

// What version 1 had and version 2 has not must go before version 2 is claimed: a file or folder
// of the old tree that cannot be removed fails the component, with the entry and the cause in
// the log, and no record claims the tree it stands in.
TEST_F(FullFlashInstallTest, AnOldTreeThatCannotBeEmptiedFailsItsComponent)
{
    struct Case {
        int type;
        const char* entry;
        size_t failAt;  // among the removals below the entry: 0 its first, the folder itself last
        const char* line;
    };
    const Case cases[] = {
        {3, "/fs/etfs/os/only-v1", 1, "OS: Cannot remove /fs/etfs/os/only-v1: Input/output error"},
        {4, "/fs/etfs/app/only-v1.dat", 0, "Application: Cannot remove /fs/etfs/app/only-v1.dat: Input/output error"},
        {5, "/fs/etfs/config/only-v1", 0, "Configuration: Cannot remove /fs/etfs/config/only-v1: No space left on device"},
    };
    const std::string first = WritePackage(
        {{3, 1, 0, BuildTarGz({File("kernel", "os 1"), File("only-v1/old", "old")}), ""},
         {4, 1, 0, BuildTarGz({File("app/start.sh", "app 1"), File("app/only-v1.dat", "old")}), ""},
         {5, 1, 0, BuildTarGz({File("config/settings", "config 1"), File("config/only-v1", "old")}), ""}},
        "/mnt/stick/first.ov1");
    const std::string second = WritePackage({{3, 2, 0, BuildTarGz({File("kernel", "os 2")}), ""},
                                             {4, 2, 0, BuildTarGz({File("app/start.sh", "app 2")}), ""},
                                             {5, 2, 0, BuildTarGz({File("config/settings", "config 2")}), ""}},
                                            "/mnt/stick/second.ov1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_EQ(Install(first), 1);
        FileFaultPlan plan;
        plan.OnlyMatching(Operation::Remove, c.entry);
        plan.FailAt(c.failAt, c.type == 5 ? ENOSPC : EIO, false);
        EXPECT_EQ(Install(second), 0);
        EXPECT_EQ(plan.Failed(), 1u);
        EXPECT_TRUE(Logged(LogLines(), c.line)) << LastLogLine();
        EXPECT_FALSE(Logged(LogLines(), "Installation successful"));
        EXPECT_TRUE(Exists(c.entry));
        EXPECT_EQ(StateOnFlash().count(c.type), 0u);
    }
}

// The state file's new name must be on the flash before the install is told a success: a failed
// sync of its folder after the rename fails the install, and the package stays for the next boot.
TEST_F(FullFlashInstallTest, AStateFileWhoseFolderSyncFailsFailsTheInstall)
{
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/update.ov1");
    FileFaultPlan plan;
    plan.OnlyMatching(Operation::SyncFolder, "/fs/etfs");
    plan.FailAll(EIO);
    EXPECT_EQ(Install(path), 0);
    EXPECT_EQ(plan.Failed(), 1u);
    EXPECT_EQ(LastLogLine(), "Installed state not written to /fs/etfs/installed.ov1: Input/output error");
    EXPECT_FALSE(Logged(LogLines(), "Installation successful"));
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Manager().StateUnwritten());
}

TEST_F(FullFlashInstallTest, AComponentThatFailsLeavesNoRecordOfTheVersionItReplaced)
{
    InstallVersionOne();
    // The OS goes in whole; the application's data is no archive, so its old tree is gone and
    // nothing new stands: neither version 1 nor 2 of it may be claimed.
    std::string second = WritePackage(
        {{3, 2, 0, BuildTarGz({File("kernel", "os 2")}), ""}, {4, 2, 0, "not an archive", ""}}, "/mnt/stick/second.ov1");
    EXPECT_EQ(Install(second), 304);
    EXPECT_FALSE(Exists("/fs/etfs/app/start.sh"));
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "os 2");
    EXPECT_EQ(StateOnFlash(), (std::map<int, int>{{3, 2}}));
}

// The record of a component that replaced a recorded version is written back as soon as it is
// whole, not only at the end: a later component that fails, and has no record of its own to drop
// (so writes none), leaves the new version claimed.
TEST_F(FullFlashInstallTest, AComponentsNewRecordIsWrittenBeforeTheNextOneRuns)
{
    InstallVersionOne();
    std::string second = WritePackage(
        {{3, 2, 0, BuildTarGz({File("kernel", "os 2")}), ""}, {5, 2, 2, BuildTarGz({File("config/c", "c")}), ""}},
        "/mnt/stick/second.ov1");
    EXPECT_EQ(Install(second), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "os 2");
    EXPECT_EQ(StateOnFlash(), (std::map<int, int>{{3, 2}, {4, 1}}));
}

TEST_F(FullFlashInstallTest, ARecordThatCannotBeDroppedStopsTheInstallBeforeItChangesAnything)
{
    InstallVersionOne();
    std::string second = VersionTwo();
    FileFaultPlan plan;
    plan.OnlyMatching("/fs/etfs/installed.ov1");
    plan.FailAll(ENOSPC);
    EXPECT_EQ(Install(second), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "os 1");
    EXPECT_EQ(ReadFile("/fs/etfs/app/start.sh"), "app 1");
    EXPECT_EQ(StateOnFlash(), (std::map<int, int>{{3, 1}, {4, 1}}));
    EXPECT_EQ(LastLogLine(), "Installed state not written to /fs/etfs/installed.ov1: No space left on device");
}

TEST_F(FullFlashInstallTest, AFullFlashIsNamedInTheLogAndKeepsItsStatus)
{
    InstallVersionOne();
    std::string second = VersionTwo();
    FileFaultPlan plan;
    plan.OnlyMatching(Operation::Write, "/fs/etfs/os/kernel");
    plan.FailAll(ENOSPC);
    EXPECT_EQ(Install(second), 304);
    std::vector<std::string> lines = LogLines();
    auto begin = std::find(lines.begin(), lines.end(), "  Begin Write: kernel");
    ASSERT_NE(begin, lines.end());
    ASSERT_NE(begin + 1, lines.end());
    EXPECT_EQ(*(begin + 1), "  Failed Write: kernel: Write failed: No space left on device");
    // The file that did not come out whole is gone, and the OS is claimed by no version.
    EXPECT_FALSE(Exists("/fs/etfs/os/kernel"));
    EXPECT_EQ(StateOnFlash(), (std::map<int, int>{{4, 1}}));

    // With space again the same package installs whole.
    plan.Stop();
    EXPECT_EQ(Install(second), 1);
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "os 2");
    EXPECT_EQ(StateOnFlash(), (std::map<int, int>{{3, 2}, {4, 2}}));
}

}  // namespace
}  // namespace InstallTests
