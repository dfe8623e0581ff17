// The file-tree installers: the tree each leaves behind, their texts, and the data-type check.

#include "tests/install/InstallTest.h"

#include "CoreSystem/Utilities.h"
#include "bootloader/install/FileSystemInstaller.h"
#include "bootloader/install/InstallPackage.h"
#include "platform/CommandRecord.h"
#include "platform/DeviceFiles.h"
#include "platform/Programs.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FileFaultPlan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>

namespace InstallTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::SymbolicLink;
using Tree = std::map<std::string, std::string>;

// Matches whole lines exactly, leading spaces included.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The installer's own lines: from "Install: Component Type" to "Install Result".
std::vector<std::string> OwnLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> own;
    // inside is true only between a component's header line and its result line.
    bool inside = false;
    for (const std::string& line : lines) {
        // Checked before the push, so the result line itself is not collected.
        if (line.rfind("Install Result:", 0) == 0) {
            inside = false;
        }
        // Lines that start with two spaces, the per-file entries such as Begin Write, are dropped,
        // so only the installers' step lines remain.
        if (inside && line.rfind("  ", 0) != 0) {
            own.push_back(line);
        }
        // Set after the push, so the header is left out; each later component in the same log
        // starts collecting again.
        if (line.rfind("Install: Component Type:", 0) == 0) {
            inside = true;
        }
    }
    return own;
}

TEST_F(InstallTest, OSInstallerReplacesTheOSTree)
{
    // Stale files outside os/ that the OS install must delete; keep.json shows that in nvdata only
    // the manifest goes.
    WriteFile("/fs/etfs/os/old/file", "old");
    WriteFile("/fs/etfs/install.sh", "script");
    WriteFile("/fs/etfs/sync", "sync");
    WriteFile("/fs/etfs/nvdata/app.manifest.json", "{}");
    WriteFile("/fs/etfs/nvdata/keep.json", "{}");
    // The archive's modes 0700 and 0644 let the checks below show the installer overriding them
    // with 0777.
    std::string tar = BuildTarGz({Folder("bin"), File("bin/tool", "tool", 0700), File("lib/libc.so", "libc", 0644)});
    ASSERT_EQ(Install(WritePackage({{3, 1, 1, tar, ""}})), 1);

    EXPECT_EQ(TreeOf("/fs/etfs/os/"), (Tree{{"bin", "/"}, {"bin/tool", "tool"}, {"lib", "/"}, {"lib/libc.so", "libc"}}));
    // The os folder itself, its files and lib, a folder the archive creates only implicitly, all
    // end at 0777.
    for (const char* path : {"/fs/etfs/os", "/fs/etfs/os/bin/tool", "/fs/etfs/os/lib/libc.so", "/fs/etfs/os/lib"}) {
        EXPECT_EQ(Mode(path), 0777) << path;
    }
    EXPECT_FALSE(Exists("/fs/etfs/install.sh"));
    EXPECT_FALSE(Exists("/fs/etfs/sync"));
    EXPECT_FALSE(Exists("/fs/etfs/nvdata/app.manifest.json"));
    EXPECT_TRUE(Exists("/fs/etfs/nvdata/keep.json"));
    EXPECT_EQ(OwnLines(LogLines()),
              (std::vector<std::string>{"-- Begin OS Update --", "-- OS Full Update --", "OS: Remove old OS directory",
                                        "OS: Create OS directory", "OS: Extract OS tar file",
                                        "OS: Set OS directory Permissions 777", "-- OS Update Complete --"}));
    // OwnLines drops the indented per-file lines, so they are checked here: Begin Write shows the
    // archive name, Completed Write the full device path.
    EXPECT_TRUE(Contains(LogLines(), "  Begin Write: bin/tool"));
    EXPECT_TRUE(Contains(LogLines(), "  Completed Write: /fs/etfs/os/bin/tool"));
    // Only the progress text is checked, not its percentages.
    EXPECT_TRUE(std::any_of(ui.reports.begin(), ui.reports.end(),
                            [](const std::pair<int, std::string>& r) { return r.second == "Updating OS..."; }));
}

TEST_F(InstallTest, AppInstallerReplacesTheAppTreeAndKeepsTheDevicesData)
{
    // script and temp must be emptied, while nvdata/mhrs, nvdata/versions, root and os hold device
    // data that must survive.
    WriteFile("/fs/etfs/app/old", "old");
    WriteFile("/fs/etfs/script/old.sh", "old");
    WriteFile("/fs/etfs/temp/old", "old");
    WriteFile("/fs/etfs/nvdata/mhrs/hours", "12");
    WriteFile("/fs/etfs/nvdata/versions/v", "3");
    WriteFile("/fs/etfs/root/key", "key");
    WriteFile("/fs/etfs/os/kernel", "kernel");
    // bin/helper lies outside app/ and lands at /fs/etfs/bin/helper, so the archive is extracted
    // relative to the base folder.
    std::string tar = BuildTarGz({File("app/main", "main", 0600), File("app/lib/a.so", "a"), File("bin/helper", "h")});
    ASSERT_EQ(Install(WritePackage({{4, 1, 0, tar, ""}})), 1);

    EXPECT_EQ(TreeOf("/fs/etfs/app/"), (Tree{{"main", "main"}, {"lib", "/"}, {"lib/a.so", "a"}}));
    EXPECT_EQ(ReadFile("/fs/etfs/bin/helper"), "h");
    // TreeOf gives an empty map for a missing folder too;
    // AppInstallerMakesTheDataFoldersWhenMissing adds Exists to tell the two apart.
    EXPECT_EQ(TreeOf("/fs/etfs/script/"), Tree{});
    EXPECT_EQ(TreeOf("/fs/etfs/temp/"), Tree{});
    EXPECT_EQ(ReadFile("/fs/etfs/nvdata/mhrs/hours"), "12");
    EXPECT_EQ(ReadFile("/fs/etfs/nvdata/versions/v"), "3");
    EXPECT_EQ(ReadFile("/fs/etfs/root/key"), "key");
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "kernel");
    // The archive's 0600 becomes 0777.
    EXPECT_EQ(Mode("/fs/etfs/app/main"), 0777);
    // The closing line's trailing space is part of the expected text.
    EXPECT_EQ(OwnLines(LogLines()),
              (std::vector<std::string>{"-- Begin Application Update --", "-- Application Full Update --",
                                        "Application: Remove old Application directory",
                                        "Application: Begin extracting Application tar file",
                                        "Application: Create script and temp directories",
                                        "Application: Creating nvdata/mhrs, nvdata/versions and root directories",
                                        "Application: Set /fs/etfs/ owner:group to root",
                                        "Application: Set Application directory Permissions 777",
                                        "-- Application Update Complete -- "}));
}

TEST_F(InstallTest, NamesOutsideASCIIAreInstalledAsTheyAre)
{
    // As the program runs: with a UTF-8 character type. The archive is a standard pax one.
    ASSERT_TRUE(CoreSystem::Utilities::UseUtf8CharacterType());
    // A folder entry with a file below it, and a name of non-Latin characters directly under app/.
    std::string tar = BuildTarGz({Folder("app/Grüße/"), File("app/Grüße/café.txt", "crème"), File("app/日本", "j")});
    int status = Install(WritePackage({{4, 1, 0, tar, ""}}));
    // The locale goes back to C before any assertion can return early and leave UTF-8 set for the
    // tests that follow.
    std::setlocale(LC_CTYPE, "C");

    // On failure, prints the last log line to show why.
    ASSERT_EQ(status, 1) << LastLogLine();
    EXPECT_EQ(TreeOf("/fs/etfs/app/"), (Tree{{"Grüße", "/"}, {"Grüße/café.txt", "crème"}, {"日本", "j"}}));
    EXPECT_TRUE(Contains(LogLines(), "  Completed Write: /fs/etfs/app/Grüße/café.txt"));
}

TEST_F(InstallTest, AppInstallerMakesTheDataFoldersWhenMissing)
{
    // The archive holds only app/main, so every data folder checked below must be made by the
    // installer itself.
    ASSERT_EQ(Install(WritePackage({{4, 1, 0, BuildTarGz({File("app/main", "main")}), ""}})), 1);
    for (const char* folder : {"/fs/etfs/script", "/fs/etfs/temp", "/fs/etfs/nvdata/mhrs", "/fs/etfs/nvdata/versions",
                               "/fs/etfs/root"}) {
        // Both checks are needed, since TreeOf alone also passes for a missing folder.
        EXPECT_EQ(TreeOf(folder), Tree{}) << folder;
        EXPECT_TRUE(Exists(folder)) << folder;
    }
}

TEST_F(InstallTest, ConfigurationInstallerTakesModesFromTheManifests)
{
    WriteFile("/fs/etfs/config/stale", "stale");
    // The entries cover a mode with a leading zero, a leading-slash path with a three-digit mode,
    // an entry with no Permissions and an entry whose file is not in the archive; the unrelated
    // Other key sits beside Files.
    std::string manifest = R"({"Files": [
        {"DestPath": "config/settings.xml", "Permissions": "0640"},
        {"DestPath": "/config/run.sh", "Permissions": "755"},
        {"DestPath": "config/nomode"},
        {"DestPath": "config/missing", "Permissions": "0600"}
    ], "Other": 1})";
    // The manifest is read from nvdata/, outside config/; every archive mode differs from its
    // manifest mode.
    std::string tar = BuildTarGz({File("config/settings.xml", "s", 0666), File("config/run.sh", "r", 0600),
                                  File("config/nomode", "n", 0644), File("nvdata/config.manifest.json", manifest)});
    ASSERT_EQ(Install(WritePackage({{5, 1, 0, tar, ""}})), 1);

    // The old config folder is cleared before extraction.
    EXPECT_FALSE(Exists("/fs/etfs/config/stale"));
    EXPECT_EQ(Mode("/fs/etfs/config/settings.xml"), 0640);
    EXPECT_EQ(Mode("/fs/etfs/config/run.sh"), 0755);
    // Listed without Permissions, nomode ends with no mode bits at all rather than its archive's
    // 0644.
    EXPECT_EQ(Mode("/fs/etfs/config/nomode"), 0);
    EXPECT_EQ(OwnLines(LogLines()),
              (std::vector<std::string>{"-- Begin Configuration Update --", "-- Configuration Full Update --",
                                        "Configuration: Removing old configuration directory",
                                        "Configuration: Begin extracting Configuration tar file",
                                        "-- Configuration Update Complete --"}));
}

TEST_F(InstallTest, ConfigurationInstallerWithoutManifestsKeepsTheArchivesModes)
{
    std::string tar = BuildTarGz({File("config/a", "a", 0600)});
    // Without nvdata/config.manifest.json, the archive's 0600 is kept instead of the 0777 other
    // installers set.
    ASSERT_EQ(Install(WritePackage({{5, 1, 0, tar, ""}})), 1);
    EXPECT_EQ(Mode("/fs/etfs/config/a"), 0600);
    EXPECT_EQ(ReadFile("/fs/etfs/config/a"), "a");
}

TEST_F(InstallTest, MapsEngineInstallerReplacesOnlyTheEngine)
{
    // map/data lies outside the engine folder and must survive, while map/MapsEngine/old must go.
    WriteFile("/fs/etfs/map/data/europe.map", "europe");
    WriteFile("/fs/etfs/map/MapsEngine/old", "old");
    std::string tar = BuildTarGz({File("map/MapsEngine/engine", "engine", 0600)});
    ASSERT_EQ(Install(WritePackage({{11, 1, 0, tar, ""}})), 1);

    EXPECT_EQ(TreeOf("/fs/etfs/map/"),
              (Tree{{"data", "/"}, {"data/europe.map", "europe"}, {"MapsEngine", "/"}, {"MapsEngine/engine", "engine"}}));
    // Both the kept map file and the new engine file must end at 0777.
    EXPECT_EQ(Mode("/fs/etfs/map/data/europe.map"), 0777);
    EXPECT_EQ(Mode("/fs/etfs/map/MapsEngine/engine"), 0777);
    EXPECT_EQ(OwnLines(LogLines()),
              (std::vector<std::string>{"-- Begin MapsEngine Update --", "-- MapsEngine Full Update --",
                                        "MapsEngine: Remove old Map Engine directory",
                                        "MapsEngine: Extract Maps Engine Files", "-- MapsEngine Update Complete --"}));
}

TEST_F(InstallTest, CustomInstallerRunsTheComponentsOwnScript)
{
    Tree seen;
    // The registered stub stands in for the script and snapshots temp/ while it runs, the only
    // time the extracted files are there.
    Platform::Programs::Register("install.sh", [this, &seen](Platform::ProgramCall&) {
        seen = TreeOf("/fs/etfs/temp/");
        return 0;
    });
    std::string tar = BuildTarGz({File("install.sh", "#!/bin/sh\n", 0600), File("payload", "p")});
    ASSERT_EQ(Install(WritePackage({{15, 1, 0, tar, ""}})), 1);

    EXPECT_EQ(seen, (Tree{{"install.sh", "#!/bin/sh\n"}, {"payload", "p"}}));
    // The script ran exactly once, quoted, by its path under temp with a doubled slash.
    EXPECT_EQ(Platform::CommandRecord::Texts(), std::vector<std::string>{"'/fs/etfs/temp//install.sh'"});
    // temp is removed after the script returns.
    EXPECT_FALSE(Exists("/fs/etfs/temp"));
    EXPECT_EQ(OwnLines(LogLines()),
              (std::vector<std::string>{"-- Begin Custom Install Update --", "Custom Install: Creating temp directory",
                                        "Custom Install: Extracting Files", "Custom Install: Set Directory Permissions 777",
                                        "-- Custom Install Update Complete --"}));
}

TEST_F(InstallTest, CustomInstallerRunsNoScriptFromABrokenArchive)
{
    // Random bytes do not compress, so the 9000-byte payload keeps the gzip stream well past 4000
    // bytes and the cut falls inside the archive.
    std::string tar = BuildTarGz({File("install.sh", "#!/bin/sh\nrm -rf /fs/etfs\n"), File("payload", RandomBytes(9000, 2))});
    tar.resize(4000);
    EXPECT_EQ(Install(WritePackage({{15, 1, 0, tar, ""}})), 304);
    // No command at all was recorded, so the script never ran, and temp is still cleaned up.
    EXPECT_TRUE(Platform::CommandRecord::Texts().empty());
    EXPECT_FALSE(Exists("/fs/etfs/temp"));
}

TEST_F(InstallTest, PreInstallCheckNeedsTheBaseFolder)
{
    // Types 1 and 12 with empty data; the package is written while the base folder still exists.
    std::string path = WritePackage({{1, 1, 0, "", ""}, {12, 1, 0, "", ""}}, "/mnt/stick/test.ov1");
    // The manager is made while the base folder exists, so only the pre-install check sees it
    // missing.
    Manager();
    std::filesystem::remove_all(Host(kBase));
    EXPECT_EQ(Manager().InstallPackageFile(path), 0);
    // The log ends at the pre-install's error; no later component's lines follow.
    EXPECT_EQ(OwnLines(LogLines()), (std::vector<std::string>{"-- Begin PreInstall --",
                                                              "PreInstall: Check /fs/etfs/ mount exists",
                                                              "Error: /fs/etfs/ mount point missing"}));
    // The UI's last report, at 0 percent, calls it a directory, while the log calls it a mount
    // point.
    EXPECT_EQ(ui.reports.back(), std::make_pair(0, std::string("Error: /fs/etfs/ directory does not exist")));
}

// name is the test's suffix, type the component type, line the installer's last own log line for
// an unknown data type.
struct DataTypeCase {
    const char* name;
    int type;
    const char* line;
};

class InstallDataTypeTest : public InstallTest, public ::testing::WithParamInterface<DataTypeCase> {};

TEST_P(InstallDataTypeTest, AnUnknownDataTypeTouchesNothing)
{
    WriteFile("/fs/etfs/os/kernel", "kernel");
    WriteFile("/fs/etfs/app/main", "main");
    WriteFile("/fs/etfs/config/c", "c");
    WriteFile("/fs/etfs/map/MapsEngine/e", "e");
    WriteFile("/fs/etfs/temp/t", "t");
    WriteFile("/fs/etfs/install.sh", "s");
    // The snapshot is taken before the package is written; the package goes to /mnt/stick, outside
    // the base folder, so it cannot change the tree.
    Tree before = TreeOf(kBase);
    std::string tar = BuildTarGz({File("new", "new")});
    // Every tree installer receives data type 2; the whole base tree must match its snapshot
    // afterwards.
    EXPECT_EQ(Install(WritePackage({{GetParam().type, 1, 2, tar, ""}})), 0);
    EXPECT_EQ(TreeOf(kBase), before);
    // Only the last own line is compared, since the steps before it differ by installer.
    EXPECT_EQ(OwnLines(LogLines()).back(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(TreeInstallers, InstallDataTypeTest,
                         ::testing::Values(DataTypeCase{"OS", 3, "-- OS Unknown DataType --"},
                                           DataTypeCase{"Application", 4, "-- Application Unknown DataType --"},
                                           DataTypeCase{"Configuration", 5, "-- Configuration Unknown DataType --"},
                                           DataTypeCase{"MapsEngine", 11, "-- MapsEngine Unknown DataType --"},
                                           DataTypeCase{"Custom", 15, "-- Custom Install Unknown DataType --"}),
                         [](const ::testing::TestParamInfo<DataTypeCase>& info) { return info.param.name; });

TEST_F(InstallTest, PreAndPostInstallIgnoreTheDataType)
{
    // Data types 7 and 9 on types 1 and 12 still give status 1.
    EXPECT_EQ(Install(WritePackage({{1, 1, 7, "", ""}, {12, 1, 9, "", ""}})), 1);
}

// The whole-file-system installer has no component type: it is run on a component directly.
class FileSystemInstallerTest : public InstallTest {
protected:
    int RunFileSystemInstaller(const std::string& tar, unsigned dataType)
    {
        // Written as a type-3 component only so the package holds something to read; the installer
        // is then run on it directly.
        std::string path = WritePackage({{3, 1, dataType, tar, ""}});
        Boot::InstallPackage package("");
        package.Load(path);
        std::istream* stream = nullptr;
        Boot::InstallPackageEntry entry;
        // Component 0 is the package's only one; the stream belongs to package, which stays alive
        // until Install returns.
        EXPECT_TRUE(package.GetComponent(0, stream, entry));
        Boot::InstallLog log;
        // The log is opened on the stick, so LogLines reads this installer's lines.
        log.Open("/mnt/stick/");
        Boot::FileSystemInstaller installer;
        TestSupport::StdoutCapture quiet;
        return installer.Install(&ui, entry, *stream, 0.0f, 0.0f, &log);
    }
};

TEST_F(FileSystemInstallerTest, ReplacesEverythingButWhatTheDeviceKeeps)
{
    // One file in each top-level folder, a loose file and an nvdata manifest; the checks below
    // split them into removed and kept.
    for (const char* file : {"/fs/etfs/app/a", "/fs/etfs/os/o", "/fs/etfs/config/c", "/fs/etfs/map/m", "/fs/etfs/nvdata/n",
                             "/fs/etfs/root/r", "/fs/etfs/script/s", "/fs/etfs/temp/t", "/fs/etfs/dev/d",
                             "/fs/etfs/tmp/t", "/fs/etfs/.boot/b", "/fs/etfs/loose-file", "/fs/etfs/nvdata/x.manifest.json"}) {
        WriteFile(file, "old");
    }
    std::string tar = BuildTarGz({File("app/new", "new"), File("os/new", "new")});
    ASSERT_EQ(RunFileSystemInstaller(tar, 0), 1);

    Tree tree = TreeOf(kBase);
    // config goes entirely, although the archive holds nothing for it.
    for (const char* gone : {"app/a", "os/o", "config", "nvdata/x.manifest.json"}) {
        EXPECT_EQ(tree.count(gone), 0u) << gone;
    }
    // map, the data folders, dev, tmp, .boot and loose files stay as they were.
    for (const char* kept : {"map/m", "nvdata/n", "root/r", "script/s", "temp/t", "dev/d", "tmp/t", ".boot/b", "loose-file"}) {
        EXPECT_EQ(tree[kept], "old") << kept;
    }
    EXPECT_EQ(tree["app/new"], "new");
    EXPECT_EQ(tree["os/new"], "new");
    // nvdata/mhrs and nvdata/versions are made as folders.
    EXPECT_EQ(tree["nvdata/mhrs"], "/");
    EXPECT_EQ(tree["nvdata/versions"], "/");
    // /bin and /usr/lib are checked at the device root, outside the base folder.
    EXPECT_TRUE(Exists("/bin") && Exists("/usr/lib"));
    EXPECT_EQ(ui.reports.front(), std::make_pair(0, std::string("Cleaning File System...")));
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines.front(), "-- Cleaning File System --");
    EXPECT_TRUE(Contains(lines, "File System: Extracting tar file"));
    EXPECT_EQ(lines.back(), "-- File System Update Complete -- ");
}

TEST_F(FileSystemInstallerTest, RefusesAnUnknownDataTypeWith307)
{
    WriteFile("/fs/etfs/app/a", "old");
    // An empty archive with data type 2 gives 307, and the old file stays.
    EXPECT_EQ(RunFileSystemInstaller(BuildTarGz({}), 2), 307);
    EXPECT_EQ(ReadFile("/fs/etfs/app/a"), "old");
    // The whole log is compared, so the installer writes nothing before its data-type check.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"-- File System Unknown DataType --"});
}

TEST_F(InstallTest, AKeptFolderKeepsItsParent)
{
    WriteFile("/fs/etfs/a/keep/k", "k");
    WriteFile("/fs/etfs/a/file", "f");
    WriteFile("/fs/etfs/b/file", "f");
    Boot::InstallLog log;
    // false because a kept entry held the folder in place; keep's parent a stays while a/file
    // goes.
    EXPECT_FALSE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs/a", {"/fs/etfs/a/keep"}, log, false));
    EXPECT_EQ(TreeOf("/fs/etfs/a"), (Tree{{"keep", "/"}, {"keep/k", "k"}}));
    // true only when the folder itself was removed.
    EXPECT_TRUE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs/b", {}, log, false));
    EXPECT_FALSE(Exists("/fs/etfs/b"));
    // The base folder itself keeps its files and stays.
    EXPECT_FALSE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs", {"/fs/etfs/a/keep"}, log, false));
    EXPECT_EQ(TreeOf(kBase), (Tree{{"a", "/"}, {"a/keep", "/"}, {"a/keep/k", "k"}}));
}

// No link leads the cleaner anywhere: not one on the way to the folder, not the folder itself,
// and not one below it, which goes as the link.
TEST_F(InstallTest, TheCleanerFollowsNoLink)
{
    // via is a link on the way to the target, top-link is the target itself, and folder-link sits
    // inside d and points back at real.
    WriteFile("/fs/etfs/real/inner/file", "f");
    ASSERT_EQ(::symlink("real", Host("/fs/etfs/via").c_str()), 0);
    ASSERT_EQ(::symlink("real/inner", Host("/fs/etfs/top-link").c_str()), 0);
    MakeFolder("/fs/etfs/d");
    ASSERT_EQ(::symlink("../real", Host("/fs/etfs/d/folder-link").c_str()), 0);
    Boot::InstallLog log;
    // Refused because a link lies on the path.
    EXPECT_FALSE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs/via/inner", {}, log, false));
    // Refused because the folder given is itself a link.
    EXPECT_FALSE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs/top-link", {}, log, false));
    // d goes with its link removed as an entry; real/inner/file is untouched, so the link below
    // was not followed.
    EXPECT_TRUE(Boot::ComponentInstallerBase::RecurseAndRemoveDirectory("/fs/etfs/d", {}, log, false));
    EXPECT_FALSE(Exists("/fs/etfs/d"));
    EXPECT_EQ(ReadFile("/fs/etfs/real/inner/file"), "f");
    struct stat info;
    // top-link itself still exists after the refusal.
    EXPECT_EQ(::lstat(Host("/fs/etfs/top-link").c_str(), &info), 0);
}

TEST_F(InstallTest, ATreeDeeperThanTheHostPathLimitIsInstalledAndReplaced)
{
    // Legal device paths (below 4,090 bytes) whose host paths, with the device root before
    // them, pass the host's limit.
    const std::string name(200, 'n');
    std::string deep = "app";
    // Each step adds 201 bytes while the result stays under 4066: deep grows from 3 to 4023 bytes,
    // and the device path of base, deep and "/file" comes to 4037 bytes.
    while (deep.size() + name.size() + 1 < 4080 - std::string(kBase).size() - 5) {
        deep += "/" + name;
    }
    // The 4032 bytes of base and deep plus the device root must pass PATH_MAX, or the test would
    // pass without ever reaching long host paths.
    ASSERT_GT(Root().size() + std::string(kBase).size() + deep.size(), static_cast<size_t>(PATH_MAX));
    // Two rounds: the second install must replace the deep tree that the first one left.
    for (const char* content : {"first", "second"}) {
        SCOPED_TRACE(content);
        const std::string tar = BuildTarGz({File(deep + "/file", content), File("app/main", content)});
        ASSERT_EQ(Install(WritePackage({{4, 1, 0, tar, ""}})), 1);
        // Read through the file seam: the host path is too long for the host's own calls.
        std::string text;
        EXPECT_TRUE(CoreSystem::Utilities::ReadWholeFile("/fs/etfs/" + deep + "/file", text));
        EXPECT_EQ(text, content);
        struct stat info;
        ASSERT_EQ(Platform::DeviceFiles::Lstat("/fs/etfs/" + deep + "/file", info), 0);
        // The deep file ends at 0777 like any other app file.
        EXPECT_EQ(info.st_mode & 07777, 0777u);
    }
}

TEST_F(InstallTest, AnOldTreeEntryThatCannotBeRemovedFailsTheComponent)
{
    // Only an entry that is not there counts as removed: anything else would stay in the new
    // tree. Each the removal's own answer (the hook gives it as the call's errno).
    const std::string tar = BuildTarGz({File("app/main", "new")});
    // EROFS, EACCES and EIO each fail the component with status 0.
    for (const int error : {EROFS, EACCES, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        // Written again each round, so the old entry is there for the faulted removal.
        WriteFile("/fs/etfs/app/old", "old");
        {
            // The plan lives only inside the braces, so reading the log afterwards is not faulted.
            TestSupport::FileFaultPlan plan;
            plan.OnlyMatching(Platform::FileFaults::Operation::Remove, "/fs/etfs/app/old");
            plan.FailAll(error);
            EXPECT_EQ(Install(WritePackage({{4, 1, 0, tar, ""}})), 0);
        }
        const std::vector<std::string> lines = LogLines();
        // The line ends with strerror's text for the same errno.
        EXPECT_TRUE(Contains(lines, std::string("Application: Cannot remove /fs/etfs/app/old: ") + std::strerror(error)));
        // The new app/main is absent after the failed component.
        EXPECT_FALSE(Exists("/fs/etfs/app/main"));
    }
}

}  // namespace
}  // namespace InstallTests
