// ov1pack list, extract and what info says of files that are no package.

#include "tests/package/Ov1packCli.h"

#include "bootloader/install/InstallPackageHeader.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/LogLines.h"
#include "tests/support/PackageFiles.h"

#include <sys/stat.h>

#include <filesystem>

namespace PackageTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::SymbolicLink;

// The fixture's one helper builds the three-component package that list, extract and info read.
class PackageContentsCli : public PackageBuilderCli {
protected:
    // A package of three components: an application tree, a PIC image and the post-install step.
    std::string MakePackage()
    {
        // This text is 21 bytes ("#!/bin/sh\n" is 10, "echo hello\n" is 11), the size list prints
        // for it.
        WriteFile("/src/tree/app/bin/hello", "#!/bin/sh\necho hello\n");
        ::chmod(Host("/src/tree/app/bin/hello").c_str(), 0755);
        // The relative target "hello" is what list prints and extract must recreate unchanged.
        EXPECT_EQ(0, ::symlink("hello", Host("/src/tree/app/bin/hi").c_str()));
        // A HEX text holding only the end-of-file record is 12 bytes with its line end, the size
        // listed for component 1.
        WriteFile("/src/pic.hex", ":00000001FF\n");
        // The type-12 component is empty, hence "0 bytes" in the listing.
        WriteFile("/src/empty", "");
        const std::string out = Host("/p.ov1");
        Run create = Ov1pack({"create", "-o", out, "--folder", "4:1:0:" + Host("/src/tree"), "--file",
                              "7:1:0:" + Host("/src/pic.hex"), "--file", "12:1:0:" + Host("/src/empty")});
        EXPECT_EQ(0, create.status) << create.output;
        return out;
    }
};

TEST_F(PackageContentsCli, ListShowsEachComponentAndTheEntriesOfItsTree)
{
    const std::string package = MakePackage();
    Run list = Ov1pack({"list", package});
    EXPECT_EQ(0, list.status) << list.output;
    for (const char* line : {"component 0: type 4, tar.gz archive, ", " bytes, unpacked into /fs/etfs/\n",
                             "    drwxr-xr-x           0  app/\n", "    -rwxr-xr-x          21  app/bin/hello\n",
                             "    lrwxrwxrwx           0  app/bin/hi -> hello\n",
                             "component 1: type 7, image, 12 bytes\n",
                             "component 2: type 12, data not read by the device, 0 bytes\n"}) {
        EXPECT_NE(std::string::npos, list.output.find(line)) << line << "\n" << list.output;
    }

    // The same checks as info stand first.
    std::string bytes = ReadHostFile(package);
    // This flips one bit five bytes before the end. list must then stop with info's finding and
    // print no component.
    bytes[bytes.size() - 5] ^= 0x40;
    WriteFile("/broken.ov1", bytes);
    Run broken = Ov1pack({"list", Host("/broken.ov1")});
    EXPECT_EQ(1, broken.status);
    EXPECT_NE(std::string::npos, broken.output.find("fails its component data check; see ov1pack info")) << broken.output;
    EXPECT_EQ(std::string::npos, broken.output.find("component 0:")) << broken.output;
}

TEST_F(PackageContentsCli, ExtractWritesATreeOrAnImage)
{
    const std::string package = MakePackage();
    Run tree = Ov1pack({"extract", package, "0", Host("/out/tree")});
    EXPECT_EQ(0, tree.status) << tree.output;
    EXPECT_EQ("#!/bin/sh\necho hello\n", ReadFile("/out/tree/app/bin/hello"));
    EXPECT_EQ("hello", std::filesystem::read_symlink(Host("/out/tree/app/bin/hi")).string());
    // Component 1 is an image, so extract writes one file named after its number and type rather
    // than a tree.
    Run image = Ov1pack({"extract", package, "1", Host("/out/image")});
    EXPECT_EQ(0, image.status) << image.output;
    EXPECT_EQ(":00000001FF\n", ReadFile("/out/image/component-1-type-7.bin"));

    // The package has three components numbered 0 to 2, so 3 is out of range (status 1). /out/tree
    // was filled above, so it is refused, and "-1" is read as an option.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"extract", package, "3", Host("/out/none")}, 1, "the package has 3 component(s), numbered from 0: no component 3"},
        {{"extract", package, "0", Host("/out/tree")}, 2, "is not empty (or not a folder): give a new or empty one"},
        {{"extract", package, "-1", Host("/out/x")}, 2, "unknown option \"-1\""},
        {{"extract", package, "one", Host("/out/x")}, 2, "bad component number: \"one\""},
        {{"extract", package, "0"}, 2, "extract needs PACKAGE, the component's number N and a folder DIR"},
    };
    for (const Case& c : cases) {
        Run run = Ov1pack(c.args);
        EXPECT_EQ(c.status, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.said)) << c.said << "\n" << run.output;
    }
}

// A tree made elsewhere may hold anything: extract writes nothing outside its folder.
TEST_F(PackageContentsCli, ExtractKeepsAHostileTreeInsideItsFolder)
{
    // Relative to /deep/out, "../escaped" would land at /deep/escaped. The link app/up points
    // "../.." from /deep/out/app, i.e. to /deep, so app/up/through-link would land at
    // /deep/through-link.
    WriteFile("/src/hostile.tar.gz", BuildTarGz({File("app/ok", "ok"), File("../escaped", "x"),
                                                 File("/absolute-escape", "x"), SymbolicLink("app/up", "../.."),
                                                 File("app/up/through-link", "x")}));
    // create refuses such a file (the device's extraction stops on it): the package is written
    // as a tool made elsewhere would write it.
    Run create = Ov1pack({"create", "-o", Host("/h.ov1"), "--file", "4:1:0:" + Host("/src/hostile.tar.gz")});
    EXPECT_EQ(2, create.status) << create.output;
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    writer.AddFile(4, 1, 0, Host("/src/hostile.tar.gz"));
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, "/h.ov1"));
    Run run = Ov1pack({"extract", Host("/h.ov1"), "0", Host("/deep/out")});
    // Status 1 and "did not unpack whole" are expected, yet the harmless entry app/ok is still
    // written.
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("did not unpack whole into")) << run.output;
    EXPECT_EQ("ok", ReadFile("/deep/out/app/ok"));
    EXPECT_FALSE(std::filesystem::exists(Host("/deep/escaped")));
    // This is checked on the real root, since an absolute name taken as is would bypass Host.
    EXPECT_FALSE(std::filesystem::exists("/absolute-escape"));
    EXPECT_FALSE(std::filesystem::exists(Host("/deep/through-link")));
    EXPECT_FALSE(std::filesystem::exists(Host("/through-link")));
}

TEST_F(PackageContentsCli, InfoSaysWhatAFileThatIsNoPackageIs)
{
    const std::string package = MakePackage();
    const std::string bytes = ReadHostFile(package);
    // 300 bytes falls short of the 664-byte header, and info must say so with both numbers.
    WriteFile("/cut.ov1", bytes.substr(0, 300));
    Run cut = Ov1pack({"info", Host("/cut.ov1")});
    EXPECT_EQ(1, cut.status);
    EXPECT_NE(std::string::npos, cut.output.find("The file ends at byte 300, inside the 664-byte header")) << cut.output;
    WriteFile("/text.ov1", "hello");
    Run text = Ov1pack({"info", Host("/text.ov1")});
    EXPECT_NE(std::string::npos, text.output.find("Not an install package: no header with the magic")) << text.output;

    // The device's installed-state file: a header, records of type and version, the signature.
    std::string state = bytes.substr(0, Boot::InstallPackageHeader::kSize);
    // Bytes 660 to 663 hold the record count. A 2 with its low byte first matches the two records
    // appended below.
    state[660] = 2;
    state[661] = state[662] = state[663] = 0;
    for (int type : {4, 12}) {
        // Each record is 32 bytes, with its type at byte 0 and 7 at byte 4. info prints them as
        // the type and 0x00000007.
        std::string record(32, '\0');
        record[0] = static_cast<char>(type);
        record[4] = 7;
        state += record;
    }
    // 128 bytes follow the records, the signature's length in the file.
    state += std::string(128, 'S');
    WriteFile("/fs/etfs/installed.ov1", state);
    Run info = Ov1pack({"info", Host("/fs/etfs/installed.ov1")});
    EXPECT_EQ(1, info.status);
    EXPECT_NE(std::string::npos, info.output.find("this is the device's installed-state file")) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("  4     0x00000007\n  12    0x00000007\n")) << info.output;
    Run list = Ov1pack({"list", Host("/fs/etfs/installed.ov1")});
    EXPECT_NE(std::string::npos, list.output.find("is the device's installed-state file, not an install package"))
        << list.output;
}

// A tree whose tar stream goes wrong part way (a header whose checksum does not match, which the
// reader reports as an error it could go on after) is no tree to list: list fails and says so,
// after the entries before the damage.
TEST_F(PackageContentsCli, ListFailsAtDamageInTheMiddleOfATree)
{
    std::string tar = TestSupport::BuildTar({File("app/first", "1"), File("app/second", "2"), File("app/third", "3")});
    // The first entry's 512-byte header plus one 512-byte block for its one-byte data put the
    // second header at 1024. Byte 10 lies in its name field, so its checksum no longer matches.
    tar[1024 + 10] ^= 0x20;  // a byte of the second entry's name: its header checksum fails
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    // The tar is gzipped here and added as bytes through the writer, bypassing create.
    writer.AddBytes(4, 1, 0, TestSupport::GzipMember(tar));
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, "/damaged.ov1"));

    Run list = Ov1pack({"list", Host("/damaged.ov1")});
    EXPECT_EQ(1, list.status) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("component 0: the archive is damaged")) << list.output;
    // The entry before the damage is still listed before the failure is reported.
    EXPECT_NE(std::string::npos, list.output.find("  app/first\n")) << list.output;
}

}  // namespace
}  // namespace PackageTests
