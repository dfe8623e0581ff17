// Packages are outside input: archives and manifests that try to reach beyond their folders
// change nothing there, links in installed trees never lead a walk elsewhere, and entries that
// would make an install wait for ever do not.

#include "tests/install/InstallTest.h"

#include "bootloader/install/ComponentInstallerBase.h"
#include "bootloader/install/InstallerManager.h"
#include "platform/CommandRecord.h"
#include "tests/support/ArchiveBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace InstallTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::Special;
using TestSupport::SymbolicLink;
using Tree = std::map<std::string, std::string>;

// An install that waits for ever fails the test instead of hanging it.
class Deadline {
public:
    // alarm arms SIGALRM, whose default action ends the process. An install that blocks, for
    // example on opening a FIFO, then kills the test run instead of hanging it.
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    // Cancels any pending alarm, so a deadline from a test that finished in time cannot fire
    // during a later test.
    ~Deadline() { ::alarm(0); }
};

// A name that only an entry escaping the device root could make, beside any of its ancestors.
const char kEscapedName[] = "escaped-victim-of-an-install-test";

// SetUp plants victim files outside the device's folders and snapshots them.
// ExpectOutsideUnchanged then compares against that snapshot after the hostile install has run.
class HostileInstallTest : public InstallTest {
protected:
    // The snapshots are taken only after the victim files and their 0600 modes are in place, so a
    // later change of content or mode shows up as a difference.
    void SetUp() override
    {
        InstallTest::SetUp();
        // A mode of 0600 lets a manifest that chmods this file to 0777 through an escape show up
        // in ExpectOutsideUnchanged.
        WriteFile("/outside/victim", "original");
        ::chmod(Host("/outside/victim").c_str(), 0600);
        // The nvdata file is the target of the archive entries that link "nv" to "../nvdata" and
        // then write "nv/data".
        WriteFile("/fs/etfs/nvdata/data", "nvdata");
        ::chmod(Host("/fs/etfs/nvdata/data").c_str(), 0600);
        outsideBefore_ = TreeOf("/outside");
        outsideMode_ = Mode("/outside");
        nvdataMode_ = Mode("/fs/etfs/nvdata");
    }

    // Besides comparing the snapshots, this checks Root() and every one of its ancestors for
    // kEscapedName. An entry with more ".." components than the depth stops at the filesystem
    // root, so it could land at any of these levels.
    void ExpectOutsideUnchanged()
    {
        EXPECT_EQ(TreeOf("/outside"), outsideBefore_);
        EXPECT_EQ(Mode("/outside/victim"), 0600);
        EXPECT_EQ(Mode("/outside"), outsideMode_);
        EXPECT_EQ(ReadFile("/fs/etfs/nvdata/data"), "nvdata");
        EXPECT_EQ(Mode("/fs/etfs/nvdata/data"), 0600);
        EXPECT_EQ(Mode("/fs/etfs/nvdata"), nvdataMode_);
        // For example, a Root() of /tmp/t/root checks /tmp/t/root, /tmp/t, /tmp and /. The loop
        // stops at root_path(), or at an empty path when Root() is relative, so it always ends.
        for (fs::path folder = Root(); ; folder = folder.parent_path()) {
            // symlink_status does not follow links, so a dangling link named kEscapedName counts
            // as an escape too.
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kEscapedName))) << folder;
            if (folder == folder.root_path() || folder.empty()) {
                break;
            }
        }
    }

    Tree outsideBefore_;
    int outsideMode_ = 0;
    int nvdataMode_ = 0;
};

// name becomes the suffix of the test name, type is the component type written into the package,
// and members are the archive entries.
struct ArchiveCase {
    const char* name;
    int type;
    std::vector<Member> members;
};

class HostileArchiveInstallTest : public HostileInstallTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(HostileArchiveInstallTest, IsReportedCorruptAndChangesNothingOutside)
{
    // Twenty seconds covers the FIFO cases, where a walk that opened the FIFO would wait for ever.
    Deadline deadline(20);
    std::string tar = BuildTarGz(GetParam().members);
    EXPECT_EQ(Install(WritePackage({{GetParam().type, 1, 0, tar, ""}})), 304);
    EXPECT_EQ(LastLogLine(), "Install Result: Component " + std::to_string(GetParam().type) + " status 304");
    ExpectOutsideUnchanged();
    // A failed install must not write the installed-state file.
    EXPECT_FALSE(Exists(kStatePath));
}

// Each entry tries a different way out. These include "../" climbs, absolute names, a symbolic
// link followed by a file written through it, hard links to outside files, and a character device.
// The fourteen "../" components exceed any test root's depth.
const std::vector<Member> kEscapes = {
    File("../../../outside/victim", "changed"),
    File(std::string("../../../../../../../../../../../../../../") + kEscapedName, "changed"),
    File("/outside/victim", "changed"),
    File(std::string("/") + kEscapedName, "changed"),
    SymbolicLink("up", "../../../../../../../../../../../../../../"),
    File(std::string("up/") + kEscapedName, "changed"),
    SymbolicLink("link", "/outside"),
    File("link/victim", "changed"),
    Folder("nvlink"),
    SymbolicLink("nv", "../nvdata"),
    File("nv/data", "changed"),
    HardLink("hard", "/outside/victim"),
    HardLink("hard2", "../../../outside/victim"),
    Special("node", AE_IFCHR),
};

// The same escape list runs against each tree installer type. The FIFO cases put the FIFO where
// each type's sync walk would reach it.
INSTANTIATE_TEST_SUITE_P(
    Archives, HostileArchiveInstallTest,
    ::testing::Values(ArchiveCase{"OSEscapes", 3, kEscapes}, ArchiveCase{"AppEscapes", 4, kEscapes},
                      ArchiveCase{"ConfigurationEscapes", 5, kEscapes}, ArchiveCase{"MapsEngineEscapes", 11, kEscapes},
                      ArchiveCase{"CustomEscapes", 15, kEscapes},
                      // A FIFO the sync walk would open and wait on for ever.
                      ArchiveCase{"OSFifo", 3, {Special("fifo", AE_IFIFO), File("after", "a")}},
                      ArchiveCase{"ConfigurationFifo", 5, {Special("config/fifo", AE_IFIFO), File("config/a", "a")}},
                      ArchiveCase{"MapsEngineFifo", 11, {Special("map/MapsEngine/fifo", AE_IFIFO)}}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) { return info.param.name; });

// For every refused entry, the log must show its "Begin Write" line followed at once by a "Refused
// Write" line with the reason.
TEST_F(HostileInstallTest, EachRefusedEntryHasItsReasonInTheLog)
{
    const std::vector<std::pair<Member, std::string>> refused = {
        {File("../../../outside/victim", "changed"), "name with a \"..\" component"},
        {File("/outside/victim", "changed"), "absolute name"},
        {Special("node", AE_IFCHR), "device node, FIFO or socket"},
        {HardLink("hard", "/outside/victim"), "absolute hard-link target"},
    };
    std::vector<Member> members;
    for (const auto& entry : refused) {
        members.push_back(entry.first);
    }
    // One archive is built and reused for both component types, so both installers face identical
    // entries.
    const std::string tar = BuildTarGz(members);
    // The tree installers and the script-driven one.
    for (int type : {3, 15}) {
        // SCOPED_TRACE tags each failure with the component type being installed.
        SCOPED_TRACE(type);
        EXPECT_EQ(Install(WritePackage({{type, 1, 0, tar, ""}})), 304);
        const std::vector<std::string> lines = LogLines();
        for (const auto& entry : refused) {
            const std::string begin = "  Begin Write: " + entry.first.name;
            auto at = std::find(lines.begin(), lines.end(), begin);
            // Both asserts stop the test before *(at + 1) could dereference past the end of the
            // lines.
            ASSERT_NE(at, lines.end()) << begin;
            ASSERT_NE(at + 1, lines.end());
            EXPECT_EQ(*(at + 1), "  Refused Write: " + entry.first.name + ": " + entry.second);
        }
        ExpectOutsideUnchanged();
    }
}

TEST_F(HostileInstallTest, AFifoAlreadyInTheMapFolderDoesNotHangTheInstall)
{
    MakeFolder("/fs/etfs/map/data");
    // Without a working mkfifo, the test would pass without exercising the FIFO, so failure here
    // stops it.
    ASSERT_EQ(::mkfifo(Host("/fs/etfs/map/data/fifo").c_str(), 0600), 0);
    Deadline deadline(20);
    std::string tar = BuildTarGz({File("map/MapsEngine/engine", "e")});
    EXPECT_EQ(Install(WritePackage({{11, 1, 0, tar, ""}})), 1);
    EXPECT_EQ(ReadFile("/fs/etfs/map/MapsEngine/engine"), "e");
}

// These links are left in the trees from before, and the archives bring more links. The install
// must succeed, leave the outside untouched, and end with real folders where folder links stood.
TEST_F(HostileInstallTest, LinksInAnInstalledTreeLeadNoWalkOutside)
{
    // Left from an earlier install: links in the trees that the installers remove, change and sync.
    MakeFolder("/fs/etfs/os");
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/os/outside-link"));
    fs::create_symlink(Host("/outside/victim"), Host("/fs/etfs/os/victim-link"));
    MakeFolder("/fs/etfs/map");
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/map/MapsEngine"));
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/map/data-link"));
    // The app folder itself is a link to /outside here, so removing or syncing it by following the
    // link would empty /outside.
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/app"));
    // And links the archives bring.
    std::string os = BuildTarGz({SymbolicLink("up", "/fs/etfs/nvdata"), SymbolicLink("victim", "/outside/victim")});
    std::string app = BuildTarGz({File("app/main", "m"), SymbolicLink("app/nv", "/fs/etfs/nvdata")});
    std::string map = BuildTarGz({File("map/MapsEngine/e", "e")});
    ASSERT_EQ(Install(WritePackage({{3, 1, 0, os, ""}, {4, 1, 0, app, ""}, {11, 1, 0, map, ""}})), 1);

    ExpectOutsideUnchanged();
    // A symbolic link that the archive brings is kept as a link, not followed.
    EXPECT_TRUE(fs::is_symlink(Host("/fs/etfs/os/up")));
    // The pre-existing folder links for app and MapsEngine have been replaced by real folders that
    // hold the installed files.
    EXPECT_FALSE(fs::is_symlink(Host("/fs/etfs/app")));
    EXPECT_EQ(ReadFile("/fs/etfs/app/main"), "m");
    EXPECT_FALSE(fs::is_symlink(Host("/fs/etfs/map/MapsEngine")));
    EXPECT_EQ(ReadFile("/fs/etfs/map/MapsEngine/e"), "e");
}

TEST_F(HostileInstallTest, TheIplCleanUpRemovesLinksNotWhatTheyPointTo)
{
    // nvdata becomes a link to /outside, so a cleanup that followed it would delete the victim.
    fs::remove_all(Host("/fs/etfs/nvdata"));
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/nvdata"));
    WriteFile("/fs/etfs/root/key", "k");
    // The space and semicolon in this name would split into commands if the name ever reached a
    // shell.
    WriteFile("/fs/etfs/script/a b;rm -rf x", "s");
    WriteFile("/fs/etfs/temp/t", "t");
    WriteFile("/fs/etfs/ProductionTest", "p");
    WriteFile("/fs/etfs/DvTest", "d");
    WriteFile(kStatePath, "state");
    WriteFile("/fs/etfs/app/main", "m");

    Boot::InstallerManager::CleanUpBeforeIpl();

    // TreeOf maps folders to "/" and files to their content, so only app and app/main survive the
    // cleanup.
    EXPECT_EQ(TreeOf(kBase), (Tree{{"app", "/"}, {"app/main", "m"}}));
    EXPECT_EQ(TreeOf("/outside"), outsideBefore_);
    // No platform command was recorded, so the cleanup ran none, not even for the script file.
    EXPECT_TRUE(Platform::CommandRecord::Texts().empty());
}

// logged is an empty string when the manifest must leave the log empty.
struct ManifestCase {
    const char* name;
    std::string manifest;
    const char* logged;  // the refusal's text in the log, "" when none
};

class HostileManifestInstallTest : public HostileInstallTest, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(HostileManifestInstallTest, ChangesNoModeOutsideTheBaseFolder)
{
    MakeFolder("/fs/etfs/config");
    fs::create_directory_symlink(Host("/outside"), Host("/fs/etfs/config/outside-link"));
    fs::create_symlink(Host("/outside/victim"), Host("/fs/etfs/config/victim-link"));
    WriteFile("/fs/etfs/nvdata/hostile.manifest.json", GetParam().manifest);
    ::mkfifo(Host("/fs/etfs/config/fifo").c_str(), 0600);
    int baseMode = Mode(kBase);

    Boot::InstallLog log;
    // The log is closed before install.log is read back at the end of the test.
    log.Open("/mnt/stick/");
    Deadline deadline(20);
    Boot::ComponentInstallerBase::ApplyManifestPermissions({"/fs/etfs/nvdata/hostile.manifest.json"}, log);
    log.Close();

    ExpectOutsideUnchanged();
    EXPECT_EQ(Mode(kBase), baseMode);
    EXPECT_EQ(Mode("/fs/etfs/config/fifo"), 0600);
    std::string text = ReadFile("/mnt/stick/install.log");
    // Testing the first character tells a refusal text from the empty string, which demands an
    // empty log.
    if (*GetParam().logged) {
        EXPECT_NE(text.find(GetParam().logged), std::string::npos) << text;
    } else {
        EXPECT_EQ(text, "");
    }
}

// AZeroByte builds its manifest with std::string concatenation, so the zero bytes stay inside the
// JSON text. The WrongTypes, FilesNotAnArray and NotAnObject cases expect entries of the wrong
// shape to be passed over without a log line.
INSTANTIATE_TEST_SUITE_P(
    Manifests, HostileManifestInstallTest,
    ::testing::Values(
        ManifestCase{"DotDot", R"({"Files": [{"DestPath": "../../outside/victim", "Permissions": "0777"}]})",
                     "ComponentInstallerBase::ApplyManifestPermissions - DestPath ../../outside/victim refused: climbs "
                     "out of the base folder\n"},
        ManifestCase{"DotDotInside", R"({"Files": [{"DestPath": "config/../../../outside", "Permissions": "0777"}]})",
                     "refused: climbs out of the base folder"},
        ManifestCase{"ThroughALink", R"({"Files": [{"DestPath": "config/outside-link/victim", "Permissions": "0777"}]})",
                     "refused: passes through a symbolic link"},
        ManifestCase{"ALink", R"({"Files": [{"DestPath": "config/victim-link", "Permissions": "0777"}]})",
                     "refused: passes through a symbolic link"},
        ManifestCase{"TheBaseFolder", R"({"Files": [{"Permissions": "0"}]})", "refused: names no file below the base folder"},
        ManifestCase{"AFifo", R"({"Files": [{"DestPath": "config/fifo", "Permissions": "0777"}]})",
                     "refused: is not a file or folder"},
        // Found by fuzzing: a path cut short at a zero byte named the base folder itself.
        ManifestCase{"AZeroByte",
                     R"({"Files": [{"DestPath": ")" + std::string(2, '\0') + R"(/config", "Permissions": "0"}]})",
                     "DestPath  refused: holds a zero byte"},
        ManifestCase{"AnEscapedZeroByte", R"({"Files": [{"DestPath": "\u0000", "Permissions": "0"}]})",
                     "DestPath  refused: holds a zero byte"},
        ManifestCase{"NotJson", R"({"Files": [)", "ComponentInstallerBase::LoadManifest - JSON ERROR: "},
        ManifestCase{"WrongTypes",
                     R"({"Files": [1, "x", null, {"DestPath": 7, "Permissions": "0777"},
                        {"DestPath": "config", "Permissions": 511}, {"DestPath": ["a"]}]})",
                     ""},
        ManifestCase{"FilesNotAnArray", R"({"Files": {"DestPath": "config"}})", ""},
        ManifestCase{"NotAnObject", R"(["config"])", ""}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

}  // namespace
}  // namespace InstallTests
