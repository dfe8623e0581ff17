#include "CoreSystem/ArchiveManager.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/ReadLink.h"
#include "tests/support/TreePicture.h"

#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::Folder;
using TestSupport::HardLink;
using TestSupport::Member;
using TestSupport::ReadLink;
using TestSupport::Special;
using TestSupport::SymbolicLink;
using CoreSystem::ArchiveManager;

class ArchiveHostileTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        WriteFile("/work/victim", "original");
        WriteFile("/outside/victim", "original");
        MakeFolder("/work/emptyfolder");
    }

    bool Extract(const std::string& archive, const char* destination)
    {
        std::istringstream source(archive);
        ArchiveManager manager(source, 0, archive.size());
        TestSupport::StdoutCapture capture;
        manager.Extract(false, destination, nullptr, nullptr, AfterEntry, &written);
        output = capture.Text();
        return manager.Succeeded();
    }

    // Everything in the device root but the given folder (ending in "/") and what it holds: kind,
    // mode, link count, content or target.
    std::map<std::string, std::string> Snapshot(const std::string& skipped) const
    {
        std::map<std::string, std::string> state;
        const auto skip = [&skipped](const std::string& relative) {
            const std::string device = "/" + relative;
            return (device + "/").rfind(skipped, 0) == 0 || device.rfind("/.host", 0) == 0;
        };
        for (const auto& [relative, entry] : TestSupport::TreePicture::Take(Root(), skip)) {
            state["/" + relative] = std::string(1, entry.kind) + " mode " + std::to_string(entry.mode) + " links " +
                                    std::to_string(entry.links) + " " + entry.content;
        }
        return state;
    }

    static void AfterEntry(const char* path, void* user)
    {
        static_cast<std::vector<std::string>*>(user)->push_back(path);
    }

    std::vector<std::string> written;
    std::string output;
};

TEST_F(ArchiveHostileTest, NothingOutsideTheDestinationChanges)
{
    struct Case {
        const char* what;
        std::vector<Member> members;
        const char* existingLink;  // a link to /outside already in the destination
        const char* refusedName;   // not to be found in the destination afterwards
    } cases[] = {
        {"dot-dot name", {File("../victim", "pwned")}, nullptr, nullptr},
        {"dot-dot inside the name", {File("sub/../../victim", "pwned")}, nullptr, nullptr},
        {"absolute name", {File("/outside/victim", "pwned")}, nullptr, nullptr},
        {"name above the device root", {File("../../../escaped-by-archive", "pwned")}, nullptr, nullptr},
        {"dot-dot folder over an empty folder", {Folder("../emptyfolder/")}, nullptr, nullptr},
        {"hard link with dot-dot", {HardLink("h", "../victim")}, nullptr, "h"},
        {"absolute hard link", {HardLink("h", "/outside/victim")}, nullptr, "h"},
        {"hard link through a symbolic link", {SymbolicLink("s", "/outside"), HardLink("h", "s/victim")}, nullptr, "h"},
        {"hard link to a symbolic link", {SymbolicLink("s", "/outside/victim"), HardLink("h", "s")}, nullptr, "h"},
        {"write through an absolute link", {SymbolicLink("s", "/outside"), File("s/victim", "pwned")}, nullptr, nullptr},
        {"write through a relative link", {SymbolicLink("s", "../../outside"), File("s/victim", "pwned")}, nullptr,
         nullptr},
        {"folder through a link", {SymbolicLink("s", "/outside"), Folder("s/new/"), File("s/new/x", "p")}, nullptr,
         nullptr},
        {"write through a link already there", {File("pre/victim", "pwned")}, "pre", nullptr},
        // A folder the check has passed that a later entry replaces by a link is looked at again.
        {"write through a folder an entry replaced by a link",
         {Folder("d/e/"), HardLink("d/e/h", "missing"), SymbolicLink("d/e", "/outside"), File("d/e/victim", "pwned")},
         nullptr, nullptr},
        {"write through a made folder an entry replaced by a link",
         {HardLink("m/n/h", "missing"), SymbolicLink("m/n", "/outside"), File("m/n/victim", "pwned")}, nullptr,
         nullptr},
        {"character device", {Special("device", AE_IFCHR)}, nullptr, "device"},
        {"FIFO", {Special("fifo", AE_IFIFO)}, nullptr, "fifo"},
        {"file named as the destination", {File(".", "pwned")}, nullptr, nullptr},
    };
    int number = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string destination = "/work/" + std::to_string(number++) + "/";
        MakeFolder(destination);
        if (c.existingLink) {
            fs::create_directory_symlink(Host("/outside"), Host(destination + c.existingLink));
        }
        std::vector<Member> members = c.members;
        members.push_back(File("after.txt", "ok"));
        std::map<std::string, std::string> before = Snapshot(destination);

        EXPECT_FALSE(Extract(BuildTarGz(members), destination.c_str()));

        EXPECT_EQ(Snapshot(destination), before);
        EXPECT_NE(output.find(" refused: "), std::string::npos) << output;
        EXPECT_EQ(ReadFile(destination + "after.txt"), "ok");  // the extraction went on
        EXPECT_FALSE(fs::exists(fs::symlink_status(Root() + "/../escaped-by-archive")));
        if (c.refusedName) {
            EXPECT_FALSE(Exists(destination + c.refusedName));
        }
    }
}

TEST_F(ArchiveHostileTest, ADestinationReachedThroughALinkTakesNoEntry)
{
    struct Case {
        const char* what;
        const char* link;         // a link to /outside
        const char* destination;  // at or below it
    } cases[] = {
        {"the destination itself", "/work/temp", "/work/temp/"},
        {"a folder above it", "/work/up", "/work/up/dest/"},
        {"the top folder", "/work", "/work/dest/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Host("/work"));
        MakeFolder("/outside/dest");
        MakeFolder("/work");
        fs::remove_all(Host(c.link));
        fs::create_directory_symlink(Host("/outside"), Host(c.link));
        const std::map<std::string, std::string> before = Snapshot("/work/");

        EXPECT_FALSE(Extract(BuildTarGz({Folder("sub/"), File("sub/file", "pwned"), File("victim", "pwned")}),
                             c.destination));

        EXPECT_EQ(Snapshot("/work/"), before);
        EXPECT_NE(output.find(std::string("refused: written through the symbolic link ") + c.link), std::string::npos)
            << output;
    }
}

TEST_F(ArchiveHostileTest, EachRefusalIsHandedToTheRefusalCallbackWithItsReason)
{
    using Refusals = std::vector<std::pair<std::string, std::string>>;
    struct Seen {
        Refusals refusals;
        std::vector<std::string> written;
    } seen;
    std::string archive = BuildTarGz({File("../victim", "pwned"), Special("fifo", AE_IFIFO), File("ok", "fine"),
                                      File("/outside/victim", "pwned")});
    std::istringstream source(archive);
    ArchiveManager manager(source, 0, archive.size());
    manager.SetRefusalCallback([](const char* path, const char* reason, void* user) {
        static_cast<Seen*>(user)->refusals.emplace_back(path, reason);
    });
    TestSupport::StdoutCapture capture;
    manager.Extract(false, "/work/", nullptr, nullptr,
                    [](const char* path, void* user) { static_cast<Seen*>(user)->written.push_back(path); }, &seen);
    std::string printed = capture.Text();

    EXPECT_FALSE(manager.Succeeded());
    EXPECT_EQ(seen.refusals, (Refusals{{"../victim", "name with a \"..\" component"},
                                      {"fifo", "device node, FIFO or socket"},
                                      {"/outside/victim", "absolute name"}}));
    EXPECT_EQ(seen.written, std::vector<std::string>{"/work/ok"});
    // Standard output has the same reasons.
    for (const auto& refusal : seen.refusals) {
        EXPECT_NE(printed.find("archive: entry " + refusal.first + " refused: " + refusal.second), std::string::npos)
            << printed;
    }
    EXPECT_EQ(ReadFile("/outside/victim"), "original");
}

TEST_F(ArchiveHostileTest, SymbolicLinkTargetsStayInsideTheDeviceRoot)
{
    std::string archive = BuildTarGz({SymbolicLink("abs", "/outside/victim"), SymbolicLink("rel", "sub/x"),
                                      SymbolicLink("up", "../../../../../../outside/victim"),
                                      SymbolicLink("oneabove", "../../../outside/victim"),
                                      SymbolicLink("sibling", "../victim"), HardLink("hard", "rel")});
    // A hard link to a link is refused; the links themselves are kept.
    EXPECT_FALSE(Extract(archive, "/work/dest/"));

    EXPECT_EQ(ReadLink(Host("/work/dest/abs")), Root() + "/outside/victim");
    EXPECT_EQ(ReadLink(Host("/work/dest/rel")), "sub/x");
    EXPECT_EQ(ReadLink(Host("/work/dest/up")), Root() + "/outside/victim");
    // One level above the device's "/" is above it all the same.
    EXPECT_EQ(ReadLink(Host("/work/dest/oneabove")), Root() + "/outside/victim");
    EXPECT_EQ(ReadLink(Host("/work/dest/sibling")), "../victim");
    EXPECT_EQ(ReadFile("/work/dest/abs"), "original");
    EXPECT_EQ(ReadFile("/work/dest/up"), "original");
    EXPECT_EQ(ReadFile("/work/dest/sibling"), "original");
    EXPECT_FALSE(Exists("/work/dest/hard"));
}

TEST_F(ArchiveHostileTest, WithoutDestinationNamesCountFromTheDeviceRoot)
{
    std::string archive = BuildTarGz({File("fs/etfs/x", "1"), File("/outside/victim", "pwned"), File("../y", "2")});

    EXPECT_FALSE(Extract(archive, nullptr));

    EXPECT_EQ(ReadFile("/fs/etfs/x"), "1");
    EXPECT_EQ(ReadFile("/outside/victim"), "original");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() + "/../y")));
    EXPECT_EQ(written, (std::vector<std::string>{"fs/etfs/x"}));
}

}  // namespace
