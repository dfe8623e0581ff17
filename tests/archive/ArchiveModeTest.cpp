// The modes an extraction leaves (folders it makes on the way, the final-mode tree and what lies
// beside it, symbolic links) and the device paths its failure texts name.

#include "CoreSystem/ArchiveManager.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/ReadLink.h"

#include <sys/stat.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

using CoreSystem::ArchiveManager;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::Member;
using TestSupport::SymbolicLink;

using Failures = std::vector<std::pair<std::string, std::string>>;

void OnFailure(const char* path, const char* reason, void* user)
{
    static_cast<Failures*>(user)->emplace_back(path, reason);
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

class ArchiveModeTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeFolder("/work");
    }

    // Extracts into /work/, with the final mode on the folder when one is given.
    bool Extract(const std::string& archive, const std::string& finalFolder = "", mode_t finalMode = 0)
    {
        std::istringstream source(archive);
        ArchiveManager manager(source, 0, archive.size());
        manager.SetFailureCallback(OnFailure);
        if (!finalFolder.empty()) {
            manager.SetFinalMode(finalFolder, finalMode);
        }
        TestSupport::StdoutCapture capture;
        manager.Extract(false, "/work/", nullptr, nullptr, nullptr, &failures);
        output = capture.Text();
        return manager.Succeeded();
    }

    // The mode bits of a device path, links not followed; 0 when nothing stands there.
    mode_t Mode(const std::string& devicePath) const
    {
        struct stat info;
        return ::lstat(Host(devicePath).c_str(), &info) == 0 ? info.st_mode : 0;
    }

    Failures failures;
    std::string output;
};

// The folders an extraction makes for entries whose folder the archive does not hold come out as
// a mkdir of 0777 leaves them: less the umask, whatever umask that is. In the final-mode tree
// they get the final mode as it stands.
TEST_F(ArchiveModeTest, FoldersMadeOnTheWayGetTheirModeLessTheUmask)
{
    ScopedUmask mask(002);
    const std::string archive = BuildTarGz({File("out/deep/file", "1"), SymbolicLink("links/deep/l", "../../out"),
                                            File("t/deep/file", "2")});
    ASSERT_TRUE(Extract(archive, "/work/t", 0750)) << output;
    for (const char* folder : {"/work/out", "/work/out/deep", "/work/links", "/work/links/deep"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(S_ISDIR(Mode(folder)));
        EXPECT_EQ(Mode(folder) & 07777, 0775u);
    }
    EXPECT_EQ(Mode("/work/out/deep/file") & 07777, 0644u);
    for (const char* path : {"/work/t", "/work/t/deep", "/work/t/deep/file"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Mode(path) & 07777, 0750u);
    }
}

// The final-mode folder is a whole path: "app" holds app/... but not appdata/, whose entries and
// folders keep the archive's modes (less the umask).
TEST_F(ArchiveModeTest, TheFinalModeFolderIsMatchedAsAWholePathComponent)
{
    ScopedUmask mask(022);
    Member dataFolder = Folder("appdata/");
    dataFolder.mode = 0700;
    Member openFolder = Folder("appdata/open/");
    openFolder.mode = 0777;
    const std::string archive =
        BuildTarGz({File("app/run", "r", 0600), dataFolder, openFolder, File("appdata/kept", "k", 0640),
                    File("appdata/sub/file", "f", 0600), File("app.conf", "c", 0600)});
    ASSERT_TRUE(Extract(archive, "/work/app/", 0777)) << output;
    EXPECT_EQ(Mode("/work/app") & 07777, 0777u);
    EXPECT_EQ(Mode("/work/app/run") & 07777, 0777u);
    const struct {
        const char* path;
        mode_t mode;
    } beside[] = {
        {"/work/appdata", 0700},
        {"/work/appdata/open", 0755},
        {"/work/appdata/kept", 0640},
        {"/work/appdata/sub", 0755},
        {"/work/appdata/sub/file", 0600},
        {"/work/app.conf", 0600},
    };
    for (const auto& b : beside) {
        SCOPED_TRACE(b.path);
        EXPECT_EQ(Mode(b.path) & 07777, b.mode);
    }
}

// A symbolic link in the final-mode tree stays a link of its own mode, and what it points to
// outside the tree keeps its mode: no mode is set through a link.
TEST_F(ArchiveModeTest, SymbolicLinksKeepTheirOwnMode)
{
    ScopedUmask mask(022);
    Member folder = Folder("out/");
    folder.mode = 0750;
    const std::string archive =
        BuildTarGz({folder, File("out/secret", "s", 0600), SymbolicLink("t/file", "../out/secret"),
                    SymbolicLink("t/folder", "../out"), File("t/plain", "p", 0600)});
    ASSERT_TRUE(Extract(archive, "/work/t", 0777)) << output;
    for (const char* link : {"/work/t/file", "/work/t/folder"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(S_ISLNK(Mode(link)));
        EXPECT_EQ(Mode(link) & 07777, 0777u);  // a link's own mode, as the system makes it
    }
    EXPECT_EQ(TestSupport::ReadLink(Host("/work/t/file")), "../out/secret");
    EXPECT_EQ(Mode("/work/out/secret") & 07777, 0600u);
    EXPECT_EQ(Mode("/work/out") & 07777, 0750u);
    EXPECT_EQ(Mode("/work/t/plain") & 07777, 0777u);
}

// Whatever writes an entry (the extraction's own file writer or libarchive's disk writer for
// folders and links), the failure callback hears the device's path, never the host's.
TEST_F(ArchiveModeTest, FailureTextsNameDevicePathsNeverHostPaths)
{
    // A name longer than a file system takes: each kind of entry fails at its create.
    const std::string tooLong(300, 'n');
    const std::string archive = BuildTarGz({File("a/" + tooLong, "1"), Folder("b/" + tooLong + "/"),
                                            SymbolicLink("c/" + tooLong, "target"), File("fine", "f")});
    EXPECT_FALSE(Extract(archive));
    EXPECT_EQ(ReadFile("/work/fine"), "f");
    ASSERT_EQ(failures.size(), 3u) << output;
    const char* folders[] = {"a/", "b/", "c/"};
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(failures[i].first);
        const std::string& reason = failures[i].second;
        EXPECT_EQ(reason.find(Root()), std::string::npos) << reason;
        EXPECT_NE(reason.find("'/work/" + std::string(folders[i]) + tooLong), std::string::npos) << reason;
        EXPECT_NE(reason.find("File name too long"), std::string::npos) << reason;
    }
}

}  // namespace
