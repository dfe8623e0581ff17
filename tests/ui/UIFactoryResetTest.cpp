// The factory reset: its four areas checked against their manifests, unlisted files deleted, and
// the deletions kept inside each area whatever links the areas hold.

#include "tests/ui/UITest.h"

#include "bootloader/ui/FactoryResetUIState.h"
#include "platform/CommandRecord.h"
#include "platform/Screen.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace UITests {
namespace {

class FactoryResetTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        screen_ = std::make_unique<Boot::FactoryResetUIState>(&UI(1), 800, 480);
    }
    void TearDown() override
    {
        screen_.reset();
        UITest::TearDown();
    }

    bool Check(const std::string& folder, const std::string& root, const std::string& prefix)
    {
        return screen_->CheckArea(folder, root, prefix);
    }
    bool IsLink(const std::string& devicePath) const
    {
        struct stat info;
        return ::lstat(Host(devicePath).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    void Link(const std::string& target, const std::string& devicePath) const
    {
        ASSERT_EQ(::symlink(target.c_str(), Host(devicePath).c_str()), 0) << devicePath;
    }

    std::unique_ptr<Boot::FactoryResetUIState> screen_;
};

struct Area {
    const char* manifestFolder;
    const char* scanRoot;
    const char* prefix;
    // A listed file, as the manifest names it.
    const char* listed;
};

const Area kAreas[] = {
    {"/fs/etfs/os/", "/fs/etfs/os/", "/fs/etfs/os/", "bin/tool"},
    {"/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/", "Application"},
    {"/fs/etfs/config/config0/", "/fs/etfs/config/config0/", "/fs/etfs/config/config0/", "conf/main.bin"},
    {"/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/", "map/MapsEngine/data/tile.bin"},
};

TEST_F(FactoryResetTest, EachAreaPassesOnlyWithAReadableManifestAndMatchingDigests)
{
    enum class Kind { Matching, WrongDigest, Missing, Malformed, Pipe, Folder, Empty };
    struct Case {
        const char* name;
        Kind manifest;
        bool passes;
        bool read;  // the manifest was read: unlisted files are deleted and the screen drawn
    };
    const Case cases[] = {
        {"matching", Kind::Matching, true, true},
        {"wrong digest", Kind::WrongDigest, false, true},
        {"missing manifest", Kind::Missing, false, false},
        {"malformed manifest", Kind::Malformed, false, false},
        // Neither holds the reset: each fails its area at once.
        {"named pipe as the manifest", Kind::Pipe, false, false},
        {"folder as the manifest", Kind::Folder, false, false},
        // No items: every file goes but the manifest, and the area passes.
        {"empty manifest", Kind::Empty, true, true},
    };
    for (const Area& area : kAreas) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(area.manifestFolder) + " " + c.name);
            const std::string file = std::string(area.prefix) + area.listed;
            const std::string stray = std::string(area.scanRoot) + "/stray.txt";
            const std::string manifest = std::string(area.manifestFolder) + "PackageManifest.pbuff";
            WriteFile(file, "listed content");
            WriteFile(stray, "not listed");
            ::unlink(Host(manifest).c_str());
            ::rmdir(Host(manifest).c_str());
            switch (c.manifest) {
            case Kind::Matching:
            case Kind::WrongDigest:
                WriteFile(manifest, Manifest({{area.listed, Md5(c.manifest == Kind::Matching ? "listed content"
                                                                                           : "other content")}}));
                break;
            case Kind::Missing:
                break;
            case Kind::Malformed:
                WriteFile(manifest, std::string("\x0A\x20\x0A\x03" "abc", 6));
                break;
            case Kind::Pipe:
                ASSERT_EQ(::mkfifo(Host(manifest).c_str(), 0600), 0);
                break;
            case Kind::Folder:
                MakeFolder(manifest);
                break;
            case Kind::Empty:
                WriteFile(manifest, "");
                break;
            }
            const int posts = Platform::Display::PostCount();
            EXPECT_EQ(Check(area.manifestFolder, area.scanRoot, area.prefix), c.passes);
            // A manifest that cannot be read fails the area before anything is deleted or drawn.
            EXPECT_EQ(Exists(stray), !c.read);
            EXPECT_EQ(Platform::Display::PostCount() > posts, c.read);
            EXPECT_EQ(Exists(file), c.manifest != Kind::Empty);
            EXPECT_EQ(Exists(manifest), c.manifest != Kind::Missing);
        }
    }
}

TEST_F(FactoryResetTest, TheDigestCheckStopsAtTheFirstMismatch)
{
    struct Case {
        int mismatch;  // the item whose digest differs; -1 none
        int renders;   // before each item checked, and at the end
        bool passes;
    };
    const Case cases[] = {{0, 2, false}, {1, 3, false}, {2, 4, false}, {-1, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mismatch);
        std::vector<std::pair<std::string, std::string>> items;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "f" + std::to_string(i);
            WriteFile("/fs/etfs/os/" + name, name);
            items.emplace_back(name, Md5(i == c.mismatch ? "changed" : name));
        }
        WriteFile("/fs/etfs/os/PackageManifest.pbuff", Manifest(items));
        const int posts = Platform::Display::PostCount();
        EXPECT_EQ(Check("/fs/etfs/os/", "/fs/etfs/os/", "/fs/etfs/os/"), c.passes);
        EXPECT_EQ(Platform::Display::PostCount() - posts, c.renders);
        EXPECT_EQ(screen_->Percent(), 100);
    }
}

TEST_F(FactoryResetTest, UnlistedFilesAreDeletedAndTheirFoldersKept)
{
    WriteFile("/fs/etfs/app/Application", "app");
    WriteFile("/fs/etfs/app/extra/file", "extra");
    WriteFile("/fs/etfs/app/PackageManifest.pbuff",
              Manifest({{"Application", Md5("app")}}));
    EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    EXPECT_TRUE(Exists("/fs/etfs/app/Application"));
    EXPECT_FALSE(Exists("/fs/etfs/app/extra/file"));
    EXPECT_TRUE(Exists("/fs/etfs/app/extra"));
    EXPECT_EQ(screen_->Percent(), 100);

    // The map manifest names paths from the base folder; only MapsEngine is searched.
    WriteFile("/fs/etfs/map/MapsEngine/kept.bin", "kept");
    WriteFile("/fs/etfs/map/MapsEngine/sub/stray.bin", "stray");
    WriteFile("/fs/etfs/map/outside.bin", "outside");
    WriteFile("/fs/etfs/map/PackageManifest.pbuff", Manifest({{"map/MapsEngine/kept.bin", Md5("kept")}}));
    EXPECT_TRUE(Check("/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/"));
    EXPECT_TRUE(Exists("/fs/etfs/map/MapsEngine/kept.bin"));
    EXPECT_FALSE(Exists("/fs/etfs/map/MapsEngine/sub/stray.bin"));
    EXPECT_TRUE(Exists("/fs/etfs/map/MapsEngine/sub"));
    EXPECT_TRUE(Exists("/fs/etfs/map/outside.bin"));
}

TEST_F(FactoryResetTest, ProgressRendersOncePerWholePercentAndEndsAtAHundred)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i);
        WriteFile("/fs/etfs/os/" + name, name);
        items.emplace_back(name, Md5(name));
    }
    WriteFile("/fs/etfs/os/PackageManifest.pbuff", Manifest(items));
    const int posts = Platform::Display::PostCount();
    EXPECT_TRUE(Check("/fs/etfs/os/", "/fs/etfs/os/", "/fs/etfs/os/"));
    // 0, 33 and 66 before each file, 100 at the end.
    EXPECT_EQ(Platform::Display::PostCount() - posts, 4);
    EXPECT_EQ(screen_->Percent(), 100);
}

TEST_F(FactoryResetTest, LinksNeverLeadTheDeletionsOutOfTheArea)
{
    WriteFile("/fs/etfs/root/key", "device key");
    MakeFolder("/fs/etfs/app");
    // A link to the key folder, a link to the key itself, and the nvdata folder as a link.
    Link("../root", "/fs/etfs/app/keys");
    Link("../root/key", "/fs/etfs/app/keyfile");
    Link("root", "/fs/etfs/nvdata");
    WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({}));

    EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    EXPECT_EQ(ReadFile("/fs/etfs/root/key"), "device key");
    // A link found as a file goes as the link itself.
    EXPECT_FALSE(IsLink("/fs/etfs/app/keyfile"));

    // An area whose folder is itself a link to the key folder deletes nothing.
    ::unlink(Host("/fs/etfs/app/keys").c_str());
    Link("root", "/fs/etfs/map");
    WriteFile("/fs/etfs/root/PackageManifest.pbuff", Manifest({}));
    WriteFile("/fs/etfs/root/MapsEngine/x", "x");
    EXPECT_TRUE(Check("/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/"));
    EXPECT_TRUE(Exists("/fs/etfs/root/MapsEngine/x"));

    screen_->ResetAreas();
    EXPECT_EQ(ReadFile("/fs/etfs/root/key"), "device key");
    EXPECT_FALSE(IsLink("/fs/etfs/nvdata"));
}

TEST_F(FactoryResetTest, ManifestEntriesOutsideTheAreaOrWithShortDigestsFail)
{
    WriteFile("/fs/etfs/root/key", "device key");
    WriteFile("/fs/etfs/app/Application", "app");
    const std::string digest = Md5("app");
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"../root/key", Md5("device key")}},
        {{"/fs/etfs/root/key", Md5("device key")}},
        {{"Application", digest.substr(0, 15)}},
        {{"Application", ""}},
        // The whole digest is compared: one that differs only after its eighth byte, or only in
        // its last, fails too.
        {{"Application", digest.substr(0, 8) + std::string(8, '\x5A')}},
        {{"Application", digest.substr(0, 15) + static_cast<char>(digest[15] ^ 1)}},
    };
    for (const auto& manifest : bad) {
        SCOPED_TRACE(manifest[0].first);
        // (A check whose manifest does not list it deletes it.)
        WriteFile("/fs/etfs/app/Application", "app");
        WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest(manifest));
        EXPECT_FALSE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    }
    WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({{"Application", digest}}));
    EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    EXPECT_EQ(ReadFile("/fs/etfs/root/key"), "device key");
}

TEST_F(FactoryResetTest, AListedPipeOrFolderFailsTheAreaAndAMissingFileHashesAsEmpty)
{
    MakeFolder("/fs/etfs/app/folder");
    ASSERT_EQ(::mkfifo(Host("/fs/etfs/app/pipe").c_str(), 0600), 0);
    struct Case {
        const char* listed;
        bool passes;
    };
    for (const Case& c : {Case{"pipe", false}, Case{"folder", false}, Case{"missing", true}}) {
        SCOPED_TRACE(c.listed);
        WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({{c.listed, Md5("")}}));
        EXPECT_EQ(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"), c.passes);
    }
}

// The digest covers the whole file whatever its length against the read block, and a listed
// link, or a manifest that is a link, is read through to its file.
TEST_F(FactoryResetTest, ListedFilesAreHashedWholeAndLinksAreReadThrough)
{
    for (const size_t size : {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{65536},
                              size_t{100000}}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>(i % 251);
        }
        WriteFile("/fs/etfs/app/data.bin", content);
        WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({{"data.bin", Md5(content)}}));
        EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    }

    WriteFile("/fs/etfs/app/target.bin", "through the link");
    Link("target.bin", "/fs/etfs/app/linked.bin");
    WriteFile("/fs/etfs/app/manifest.real",
              Manifest({{"linked.bin", Md5("through the link")}, {"target.bin", Md5("through the link")}}));
    ::unlink(Host("/fs/etfs/app/PackageManifest.pbuff").c_str());
    ::unlink(Host("/fs/etfs/app/data.bin").c_str());
    Link("manifest.real", "/fs/etfs/app/PackageManifest.pbuff");
    EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
}

TEST_F(FactoryResetTest, AnAbsoluteListedPathIsTakenBelowThePrefix)
{
    // The map area's prefix is the base folder: "/map/outside.bin" is its map/outside.bin, which
    // lies outside the searched tree and so is only checked.
    WriteFile("/fs/etfs/map/outside.bin", "outside");
    WriteFile("/fs/etfs/map/PackageManifest.pbuff", Manifest({{"/map/outside.bin", Md5("outside")}}));
    EXPECT_TRUE(Check("/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/"));
    WriteFile("/fs/etfs/map/outside.bin", "changed");
    EXPECT_FALSE(Check("/fs/etfs/map/", "/fs/etfs/map/MapsEngine", "/fs/etfs/"));
}

TEST_F(FactoryResetTest, ALinkToAnAreasOwnFolderHidesNoUnlistedFile)
{
    WriteFile("/fs/etfs/app/Application", "app");
    WriteFile("/fs/etfs/app/PackageManifest.pbuff", Manifest({{"Application", Md5("app")}}));
    // Links to the folder "extra", made until one of them comes before the folder itself in the
    // folder's listing: a walk that follows links then meets extra's files by the link's name.
    auto firstListed = [this] {
        std::string first;
        if (DIR* folder = ::opendir(Host("/fs/etfs/app").c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "extra" || name.compare(0, 5, "alias") == 0) {
                    first = name;
                    break;
                }
            }
            ::closedir(folder);
        }
        return first;
    };
    Link("extra", "/fs/etfs/app/alias0");
    WriteFile("/fs/etfs/app/extra/file", "unlisted");
    for (int i = 1; firstListed() == "extra" && i < 64; ++i) {
        Link("extra", "/fs/etfs/app/alias" + std::to_string(i));
    }
    ASSERT_NE(firstListed(), "extra");

    EXPECT_TRUE(Check("/fs/etfs/app/", "/fs/etfs/app/", "/fs/etfs/app/"));
    EXPECT_FALSE(Exists("/fs/etfs/app/extra/file"));
    EXPECT_TRUE(Exists("/fs/etfs/app/extra"));
    EXPECT_TRUE(Exists("/fs/etfs/app/Application"));
    // The links themselves stay: they lead to a folder of the area, and no file was found there.
    EXPECT_TRUE(IsLink("/fs/etfs/app/alias0"));
}

TEST_F(FactoryResetTest, TheWholeResetReportsSuccessOnlyWhenEveryAreaPasses)
{
    for (const Area& area : kAreas) {
        WriteFile(std::string(area.prefix) + area.listed, "content");
        WriteFile(std::string(area.manifestFolder) + "PackageManifest.pbuff", Manifest({{area.listed, Md5("content")}}));
    }
    WriteFile("/fs/etfs/nvdata/state", "state");
    InputScript script;
    script.Buttons({2, 2}).Start();
    Boot::UIManager& ui = UI(1);
    EXPECT_EQ(ui.RunFactoryResetScreen(), 1);
    EXPECT_EQ(ui.StatusCode(), 1);
    EXPECT_FALSE(Exists("/fs/etfs/nvdata/state"));

    // One failing area fails the reset; the later areas are still checked.
    WriteFile("/fs/etfs/os/bin/tool", "changed");
    WriteFile("/fs/etfs/map/MapsEngine/stray", "stray");
    EXPECT_FALSE(screen_->ResetAreas());
    EXPECT_FALSE(Exists("/fs/etfs/map/MapsEngine/stray"));
    EXPECT_EQ(screen_->StatusText(), "Resetting Map...");
}

// Whichever area fails, the areas after it are checked too (their unlisted files go), and each
// area's check shows its own text while it runs, in the order OS, App, Config, Map.
TEST_F(FactoryResetTest, EveryAreaIsCheckedWhicheverFailsAndShowsItsText)
{
    const std::vector<std::string> stages = {"Resetting OS...", "Resetting App...", "Resetting Config...",
                                             "Resetting Map..."};
    Boot::UIManager& ui = UI(1);
    ASSERT_EQ(screen_->OnEvent(2), screen_.get());  // started: the screen shows the stage
    for (int failing = -1; failing < 4; ++failing) {
        SCOPED_TRACE(failing < 0 ? std::string("none fails") : stages[static_cast<size_t>(failing)] + " fails");
        for (size_t i = 0; i < 4; ++i) {
            const Area& area = kAreas[i];
            WriteFile(std::string(area.prefix) + area.listed, static_cast<int>(i) == failing ? "changed" : "content");
            WriteFile(std::string(area.manifestFolder) + "PackageManifest.pbuff",
                      Manifest({{area.listed, Md5("content")}}));
            WriteFile(std::string(area.scanRoot) + "/stray", "stray");
        }
        // The texts of every frame posted: each post sees the frame before it; the last frame's
        // are read at the end.
        std::vector<std::string> shown;
        auto collect = [&shown, &ui, &stages] {
            for (const Boot::UIManager::DrawnText& text : ui.LastFrameTexts()) {
                const bool stage = std::find(stages.begin(), stages.end(), text.text) != stages.end();
                if (stage && (shown.empty() || shown.back() != text.text)) {
                    shown.push_back(text.text);
                }
            }
        };
        bool first = true;
        Platform::Display::SetPostObserver([&](const Platform::DisplayFrame&) {
            if (!first) {
                collect();
            }
            first = false;
        });
        EXPECT_EQ(screen_->ResetAreas(), failing < 0);
        Platform::Display::SetPostObserver(nullptr);
        collect();
        EXPECT_EQ(stages, shown);
        for (const Area& area : kAreas) {
            EXPECT_FALSE(Exists(std::string(area.scanRoot) + "/stray")) << area.scanRoot;
        }
    }
}

TEST_F(FactoryResetTest, NothingIsDeletedWhenTheBaseFolderIsEmptyOrRelative)
{
    // Wherever such a base would land, its folders hold data and an empty app manifest.
    for (const std::string folder : {"/", "/etfs/"}) {
        WriteFile(folder + "nvdata/state", "state");
        WriteFile(folder + "app/file", "file");
        WriteFile(folder + "app/PackageManifest.pbuff", Manifest({}));
    }
    for (const char* base : {"", "etfs/"}) {
        SCOPED_TRACE(base);
        TestSupport::ScopedEnvironment environment("AUTOLOADPATH", base);
        Platform::CommandRecord::Clear();
        EXPECT_FALSE(screen_->ResetAreas());
        EXPECT_TRUE(Platform::CommandRecord::Entries().empty());
        EXPECT_FALSE(screen_->CheckArea("app/", "app/", "app/"));
    }
    for (const std::string folder : {"/", "/etfs/"}) {
        EXPECT_TRUE(Exists(folder + "nvdata/state"));
        EXPECT_TRUE(Exists(folder + "app/file"));
    }
}

}  // namespace
}  // namespace UITests
