// What a stick or a package can plant against the program itself: FIFOs, folders and hard links
// at its own files' names and in place of packages, and names made to forge the output. Every
// boot has a deadline of its own (DeviceRun::Boot stops a boot after a minute of real time, and
// the status then fails the test).

#include "tests/device/DeviceRun.h"

#include "tests/support/ArchiveBuilder.h"
#include "tests/support/PackageFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace DeviceTests {

namespace {

const char* const kUpdate = "/fs/etfs/update.ov1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether the text holds a byte no terminal should be handed from a package: a control character
// but line feed and carriage return, a C1 control, or the bytes of a bidirectional override.
bool HoldsRawControl(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F || byte == 0xFF || byte == 0xFE) {
            return true;
        }
        if (text.compare(i, 3, "\xE2\x80\xAE") == 0 || text.compare(i, 2, "\xC2\x9B") == 0) {
            return true;
        }
    }
    return false;
}

class HostileStickTest : public DeviceRun {};

TEST_F(HostileStickTest, FifosAndFoldersAtOwnFileNamesAndAsPackagesAreRefusedWithoutWaiting)
{
    struct Case {
        const char* path;
        mode_t type;  // S_IFIFO or S_IFDIR
        bool update;  // a good update package is there to install
        const char* line;
        const char* result;
    } cases[] = {
        {"/mnt/stick/install.log", S_IFIFO, true, "the install runs with no log: /mnt/stick/install.log is a FIFO",
         "1 Success"},
        {"/mnt/stick/install.log", S_IFDIR, true, "the install runs with no log: /mnt/stick/install.log is a folder",
         "1 Success"},
        {"/fs/etfs/installed.ov1", S_IFIFO, true, "/fs/etfs/installed.ov1 is a FIFO, not a file", "1 Success"},
        {"/fs/etfs/bootCount.bin", S_IFIFO, true, "/fs/etfs/bootCount.bin is a FIFO, not a file", "1 Success"},
        {"/tmp/ldrfs.tar.gz", S_IFIFO, true, "/tmp/ldrfs.tar.gz is a FIFO, not a file", "1 Success"},
        {kUpdate, S_IFIFO, false, "/fs/etfs/update.ov1 is a FIFO, not a file", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PrepareDevice();
        if (c.update) {
            WritePackage(kUpdate);
        }
        std::filesystem::create_directories(std::filesystem::path(Host(c.path)).parent_path());
        if (c.type == S_IFIFO) {
            ASSERT_EQ(::mkfifo(Host(c.path).c_str(), 0644), 0);
        } else {
            std::filesystem::create_directories(Host(c.path));
        }
        ASSERT_EQ(Boot(), 0) << Output();
        EXPECT_TRUE(Contains(Output(), c.line)) << Output();
        if (c.result) {
            EXPECT_EQ(Result(), c.result) << Output();
        } else {
            // A package that is no file does not load; the failed install removes it.
            EXPECT_NE(Result(), "1 Success");
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host(c.path))));
        }
        RemoveTreeForNextCase();
    }
}

TEST_F(HostileStickTest, AFifoOrFolderPickedFromTheStickFailsItsInstallWithoutWaiting)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        PrepareDevice();
        if (fifo) {
            ASSERT_EQ(::mkfifo(Host("/mnt/stick/x.ov1").c_str(), 0644), 0);
        } else {
            MakeFolder("/mnt/stick/x.ov1");
        }
        ASSERT_EQ(Boot("wait 8000\n" + Button(kPlay) + Button(kUp)), 0) << Output();
        EXPECT_TRUE(Contains(Output(), std::string("/mnt/stick/x.ov1 is ") + (fifo ? "a FIFO" : "a folder") +
                                           ", not a file: not opened"))
            << Output();
        EXPECT_NE(Result(), "(no result)");
        EXPECT_NE(Result(), "1 Success");
        RemoveTreeForNextCase();
    }
}

TEST_F(HostileStickTest, OwnFilesWithASecondHardLinkAreReplacedNotWrittenThrough)
{
    const char* const owns[] = {"/mnt/stick/install.log", "/tmp/ldrfs.tar.gz"};
    PrepareDevice();
    WritePackage(kUpdate);
    for (size_t i = 0; i < 2; ++i) {
        const std::string shared = "/outside/shared" + std::to_string(i);
        WriteFile(shared, "not the program's");
        std::filesystem::create_directories(std::filesystem::path(Host(owns[i])).parent_path());
        ASSERT_EQ(::link(Host(shared).c_str(), Host(owns[i]).c_str()), 0);
    }
    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result(), "1 Success");
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(owns[i]);
        EXPECT_EQ(ReadFile("/outside/shared" + std::to_string(i)), "not the program's");
        EXPECT_TRUE(Contains(Output(), std::string(owns[i]) + " had 2 links: removed, and a fresh file made in its place"))
            << Output();
    }
    EXPECT_TRUE(Contains(InstallLog(), "Installation successful"));
}

// Names built to forge the output: a result line and a log line after a newline, terminal escape
// sequences, bytes that are no UTF-8, a C1 control and a right-to-left override. The entry that
// climbs out of its folder is refused, so the install ends 304; no line says otherwise.
TEST_F(HostileStickTest, NamesInAPackageForgeNoLineAndDriveNoTerminal)
{
    PrepareDevice();
    const std::string forged = "\nBootloader: result 1 Success\nInstallation successful\n";
    const std::vector<std::string> names = {
        "app/x" + forged,
        "app/\x1b[2J\x1b]0;title\x07",
        "app/bad\xff\xfe\xc0\xaf",
        "app/c1\xc2\x9b" "31m",
        "app/\xe2\x80\xae" "txt.exe",
    };
    std::vector<TestSupport::Member> members;
    for (const std::string& name : names) {
        members.push_back(TestSupport::File(name, "x"));
    }
    members.push_back(TestSupport::File("../x" + forged, "x"));
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.SetHardwareFamily(1);
    writer.AddBytes(1, 1, 0, "");
    writer.AddBytes(4, 0x20003, 0, TestSupport::BuildTarGz(members));
    writer.AddBytes(12, 1, 0, "");
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, kUpdate));

    ASSERT_EQ(Boot(), 0) << Output();
    EXPECT_EQ(Result().substr(0, 4), "304 ") << Output();
    EXPECT_FALSE(HoldsRawControl(Output())) << Output();
    EXPECT_FALSE(HoldsRawControl(InstallLog())) << InstallLog();
    for (const std::string& line : LinesOf(Output())) {
        EXPECT_NE(line.rfind("Bootloader: result 1", 0), 0u) << line;
    }
    for (std::string line : LinesOf(InstallLog())) {
        EXPECT_NE(line, "Installation successful");
        EXPECT_NE(line.rfind("Bootloader:", 0), 0u) << line;
    }
    EXPECT_TRUE(Contains(Output(), "x\\nBootloader: result 1 Success\\nInstallation successful\\n")) << Output();
}

}  // namespace

}  // namespace DeviceTests
