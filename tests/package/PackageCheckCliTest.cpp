// ov1pack's output, its check for CI (create --strict and check), names printed escaped, what list
// says of modes, what info says of an installed-state file and what extract makes of links.

#include "tests/package/Ov1packCli.h"
#include "tests/package/PackageTestSupport.h"

#include "bootloader/install/DfuImage.h"
#include "bootloader/install/InstallLog.h"
#include "bootloader/install/InstallPackageHeader.h"
#include "bootloader/install/PackageSettings.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/DfuBody.h"
#include "tests/support/LogLines.h"
#include "tests/support/PackageFiles.h"
#include "tests/support/PicHex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace PackageTests {
namespace {

namespace fs = std::filesystem;
using TestSupport::BuildTarGz;

// Fixture for the ov1pack command-line tests: it adds a sorted folder listing, the demonstration
// sources and a shortcut for create. Each test then builds its own files under Host paths.
class PackageCheckCli : public PackageBuilderCli {
protected:
    // The names in the host folder of the device path.
    std::vector<std::string> Names(const std::string& devicePath)
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(Host(devicePath))) {
            names.push_back(item.path().filename().string());
        }
        // directory_iterator yields entries in no set order, so sorting lets the tests compare
        // against a fixed vector.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The files of the demonstration package scripts/run.sh makes, with the options that pack them.
    std::vector<std::string> DemoComponents()
    {
        MakeFolder("/demo/app/app/bin");
        MakeFolder("/demo/config/config/current");
        MakeFolder("/demo/os/bin");
        WriteFile("/demo/app/app/bin/hello", "#!/bin/sh\necho hello\n");
        WriteFile("/demo/config/config/current/settings.txt", "volume=7\n");
        WriteFile("/demo/os/bin/README", "an operating-system file\n");
        WriteFile("/demo/begin", "");
        std::vector<std::string> records;
        // From 0x2400 up to, but not including, 0x2A00 in steps of 16 gives 96 records of 16
        // bytes, 0x600 bytes in all. Pattern gets the address's low byte, e.g. 0x10 for 0x2410.
        // This range passes the strict check, where records at 0x0000 and 0xB000 fail.
        for (uint16_t address = 0x2400; address < 0x2A00; address += 16) {
            records.push_back(TestSupport::DataRecord(address, TestSupport::Pattern(16, static_cast<uint8_t>(address))));
        }
        WriteFile("/demo/pic.hex", TestSupport::HexImage(records));
        const std::vector<uint8_t> body = TestSupport::DfuBody("demonstration firmware build 1300", 4073);
        // This is EXPECT, not ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. A failed write lets the test go on and fail later, when the package is
        // checked.
        EXPECT_EQ(0, Boot::DfuWriteFile("/demo/bluetooth.dfu", body.data(), body.size(), 0x0100, 1, 0x0A12));
        // The first field of each spec is the component type, as the strict test's messages show
        // ("both of type 4"). The empty /demo/begin file serves both type 1 and type 12.
        return {"--file", "1:1:0:" + Host("/demo/begin"), "--folder", "3:0x00010001:0:" + Host("/demo/os"),
                "--folder", "4:0x00020003:0:" + Host("/demo/app"), "--folder", "5:0x00010000:0:" + Host("/demo/config"),
                "--file", "7:0x00010002:0:" + Host("/demo/pic.hex"), "--file", "6:1300:0:" + Host("/demo/bluetooth.dfu"),
                "--file", "12:1:0:" + Host("/demo/begin")};
    }

    Run Create(const std::string& out, const std::vector<std::string>& more)
    {
        // "-o out" comes first and the caller's options follow. An extra "-o" in more therefore
        // reaches the tool as a second one, which the first test relies on.
        std::vector<std::string> args{"create", "-o", out};
        args.insert(args.end(), more.begin(), more.end());
        return Ov1pack(args);
    }
};

// The output and its temporary are never written through what stands at their names: a link
// planted where the temporary used to go is left alone, a link, FIFO or folder at the output is
// refused, an existing package is replaced only with --force; "-o -" and a second -o are refused.
TEST_F(PackageCheckCli, TheOutputIsNeverWrittenThroughWhatStandsThere)
{
    MakeSources();
    MakeFolder("/out");
    const std::vector<std::string> component{"--file", "17:1:0:" + Host("/src/image.bin")};
    const std::string out = Host("/out/p.ov1");
    WriteFile("/victim", "keep me");
    // The link points at /victim and sits where a temporary beside the output would be named. If
    // create wrote or truncated through it, /victim would no longer read "keep me".
    ASSERT_EQ(0, ::symlink(Host("/victim").c_str(), (out + ".partial").c_str()));
    Run first = Create(out, component);
    ASSERT_EQ(0, first.status) << first.output;
    EXPECT_EQ("keep me", ReadFile("/victim"));
    // Only the package and the untouched link remain, so whatever temporary create used was gone
    // by the time it exited.
    EXPECT_EQ((std::vector<std::string>{"p.ov1", "p.ov1.partial"}), Names("/out"));
    // These bytes prove below that the refused run changed nothing and that --force did replace
    // the file.
    const std::string made = ReadHostFile(out);

    // An existing package: refused without --force, untouched; replaced with it.
    Run again = Create(out, {"--file", "17:2:0:" + Host("/src/image.bin")});
    // The tests here get status 2 for refused arguments and output paths. The later tests get 1
    // where the package itself draws findings.
    EXPECT_EQ(2, again.status);
    EXPECT_NE(std::string::npos, again.output.find("ov1pack: " + out + " exists: give --force to replace it"))
        << again.output;
    EXPECT_TRUE(made == ReadHostFile(out));
    Run forced = Create(out, {"--force", "--file", "17:2:0:" + Host("/src/image.bin")});
    EXPECT_EQ(0, forced.status) << forced.output;
    // The forced package differs because its spec carries 2 where the first carried 1. An
    // unchanged file would therefore mean --force was ignored.
    EXPECT_FALSE(made == ReadHostFile(out));
    // Replacing with --force leaves no temporary beside the output either.
    EXPECT_EQ((std::vector<std::string>{"p.ov1", "p.ov1.partial"}), Names("/out"));

    // What is no regular file is refused even with --force, and stays as it was.
    const std::string link = Host("/out/link.ov1");
    const std::string fifo = Host("/out/fifo.ov1");
    ASSERT_EQ(0, ::symlink(Host("/victim").c_str(), link.c_str()));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    MakeFolder("/out/folder.ov1");
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {link, " is a symbolic link: the package is not written through it"},
        {fifo, " exists and is not a regular file (a FIFO): it is not replaced"},
        {Host("/out/folder.ov1"), " exists and is not a regular file (a folder): it is not replaced"},
    };
    // Every case passes --force, so the refusal cannot be the "exists" one above. The message must
    // name what kind of thing stands at the path.
    for (const Case& c : cases) {
        Run run = Create(c.path, {"--force", "--file", "17:1:0:" + Host("/src/image.bin")});
        // The path is streamed on failure because all three cases share one loop.
        EXPECT_EQ(2, run.status) << c.path;
        EXPECT_NE(std::string::npos, run.output.find(c.path + c.message)) << run.output;
    }
    struct stat info;
    // lstat, not stat, examines the link itself rather than the /victim it points at; stat would
    // report a regular file.
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(0, ::lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ("keep me", ReadFile("/victim"));
    // The listing proves that no temporary or replacement was left beside any of the three refused
    // paths.
    EXPECT_EQ((std::vector<std::string>{"fifo.ov1", "folder.ov1", "link.ov1", "p.ov1", "p.ov1.partial"}),
              Names("/out"));

    // "-o -" writes no file named "-"; two outputs are one too many.
    const fs::path cwd = fs::current_path();
    // Changing into /out means a file named "-", taken relative to the working folder, would
    // appear exactly where the check below looks.
    fs::current_path(Host("/out"));
    Run dash = Create("-", component);
    // The folder is restored at once, before any expectation, so nothing later in this test or
    // process runs from /out.
    fs::current_path(cwd);
    EXPECT_EQ(2, dash.status);
    EXPECT_NE(std::string::npos, dash.output.find("ov1pack: -o -: the package is not written to standard output"))
        << dash.output;
    EXPECT_FALSE(fs::exists(Host("/out/-")));
    // The second -o arrives among the options after the first. Both files are checked, so neither
    // output may be written before the duplicate is found.
    Run twice = Create(Host("/out/a.ov1"), {"-o", Host("/out/b.ov1"), "--file", "17:1:0:" + Host("/src/image.bin")});
    EXPECT_EQ(2, twice.status);
    EXPECT_NE(std::string::npos, twice.output.find("-o given twice")) << twice.output;
    EXPECT_FALSE(fs::exists(Host("/out/a.ov1")) || fs::exists(Host("/out/b.ov1")));
}

// Every way a package installs wrong: create warns (exit 0, package written), create --strict
// refuses (exit 1, nothing written), and check of the package made without --strict finds it
// (exit 1). The demonstration package passes all three.
TEST_F(PackageCheckCli, StrictCreateAndCheckRefuseEachPackageThatWouldInstallWrong)
{
    MakeSources();
    const std::vector<std::string> demo = DemoComponents();
    MakeFolder("/src/empty");
    MakeFolder("/src/flat/bin");
    WriteFile("/src/flat/bin/tool", "t");
    WriteFile("/src/empty.bin", "");
    // Both HEX files hold a single 16-byte record, one at 0x0000 and one at 0xB000. The demo
    // image's 0x2400–0x29FF range is the one that passes.
    WriteFile("/src/low.hex", TestSupport::HexImage({TestSupport::DataRecord(0x0000, TestSupport::Pattern(16, 1))}));
    WriteFile("/src/high.hex", TestSupport::HexImage({TestSupport::DataRecord(0xB000, TestSupport::Pattern(16, 1))}));
    std::string dfu = ReadFile("/demo/bluetooth.dfu");
    dfu[dfu.size() - 1] ^= 0x01;  // the suffix's CRC
    WriteFile("/src/bad-crc.dfu", dfu);
    dfu = ReadFile("/demo/bluetooth.dfu");
    // A DFU suffix is the file's last 16 bytes; cutting them leaves no "UFD" signature for create
    // to find.
    WriteFile("/src/no-suffix.dfu", dfu.substr(0, dfu.size() - 16));
    WriteFile("/src/tree.tar.gz", BuildTarGz({TestSupport::File("app/x", "x")}));
    // This key text is not this build's; signing with it is the "another key" case.
    WriteFile("/src/other.pem", OtherKeyText());
    MakeFolder("/src/setuid/app/bin");
    WriteFile("/src/setuid/app/bin/su-tool", "s");
    // 04755 adds the setuid bit to rwxr-xr-x, and the "setuid file" case expects create to name
    // that file.
    ASSERT_EQ(0, ::chmod(Host("/src/setuid/app/bin/su-tool").c_str(), 04755));
    MakeFolder("/src/withconfig/app");
    WriteFile("/src/withconfig/app/x", "x");
    MakeFolder("/src/withconfig/config");
    WriteFile("/src/withconfig/config/default.txt", "d");
    MakeFolder("/src/scripted/app");
    WriteFile("/src/scripted/app/x", "x");
    MakeFolder("/src/scripted/script");
    WriteFile("/src/scripted/script/start.sh", "#!/bin/sh\n");
    const std::string image = Host("/src/image.bin");
    // /src/tree comes from MakeSources. Packing it twice as type 4 is the duplicate-type case.
    const std::string tree = Host("/src/tree");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* finding;
    } cases[] = {
        {"no components", {}, "the package has no components"},
        {"application folder without app/", {"--folder", "4:1:0:" + Host("/src/flat")}, "holds no app/"},
        {"empty application folder", {"--folder", "4:1:0:" + Host("/src/empty")}, "holds nothing, and type 4 installs"},
        {"empty operating-system folder", {"--folder", "3:1:0:" + Host("/src/empty")}, "holds nothing, and type 3"},
        {"lock no device has", {"--lock", "NOSUCHPART", "--file", "17:1:0:" + image}, "installs on none of them"},
        {"type 10", {"--file", "10:1:0:" + image}, "component type 10 is not one the device installs"},
        {"one tree type twice", {"--folder", "4:1:0:" + tree, "--folder", "4:2:0:" + tree},
         "components 0 and 1 are both of type 4"},
        {"empty boot image", {"--file", "2:2910247:0:" + Host("/src/empty.bin")}, "is empty: the device hands nothing"},
        {"empty IPL image", {"--file", "8:1:0:" + Host("/src/empty.bin")}, "is empty: the device hands nothing"},
        {"empty touch image", {"--file", "9:1:0:" + Host("/src/empty.bin")}, "is empty: the device hands nothing"},
        {"archive as a boot image", {"--file", "2:2910247:0:" + Host("/src/tree.tar.gz")},
         "is gzip-compressed data"},
        {"HEX text as an IPL", {"--file", "8:1:0:" + Host("/demo/pic.hex")}, "is an Intel HEX text"},
        {"DFU file as a touch image", {"--file", "9:1:0:" + Host("/demo/bluetooth.dfu")}, "is a DFU file"},
        {"PIC image linked at 0x0000", {"--file", "7:1:0:" + Host("/src/low.hex")},
         "is refused by the PIC installer (the install fails): no data record lies in the application area"},
        {"PIC image linked above the application", {"--file", "7:1:0:" + Host("/src/high.hex")},
         "holds data at 0xB000, an address the PIC cannot keep"},
        {"DFU file with a bad CRC", {"--file", "6:1300:0:" + Host("/src/bad-crc.dfu")}, "the suffix's CRC is"},
        {"DFU file without a suffix", {"--file", "6:1300:0:" + Host("/src/no-suffix.dfu")}, "no \"UFD\" signature"},
        {"co-processor image before a custom install",
         {"--file", "17:1:0:" + image, "--folder", "15:1:0:" + Host("/src/flat")}, "/fs/etfs/temp/k38BinaryFile"},
        {"setuid file", {"--folder", "4:1:0:" + Host("/src/setuid")}, "app/bin/su-tool with the setuid or setgid bit"},
        {"application bringing script/", {"--folder", "4:1:0:" + Host("/src/scripted")},
         "its own installer removes /fs/etfs/script/ after unpacking, and with it /fs/etfs/script/start.sh"},
        {"application bringing config/ before the configuration",
         {"--folder", "4:1:0:" + Host("/src/withconfig"), "--folder", "5:1:0:" + Host("/demo/config")},
         "component 1 (type 5) removes /fs/etfs/config/, and with it /fs/etfs/config/default.txt"},
        {"co-processor image before an IPL", {"--file", "17:1:0:" + image, "--file", "8:1:0:" + image},
         "component 1 (type 8) removes /fs/etfs/temp/, and with it /fs/etfs/temp/k38BinaryFile"},
        {"another key", {"--key", Host("/src/other.pem"), "--file", "17:1:0:" + image},
         "the package key is not this build's package key"},
    };
    // Each case runs three times: create --strict, plain create, and check on the package the
    // plain create wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Host("/case.ov1");
        // Without this removal, the previous case's package would stand at /case.ov1. The strict
        // run would then refuse it as existing (status 2) instead of judging the components, and
        // the "nothing written" check would fail.
        fs::remove(out);
        std::vector<std::string> strict{"--strict"};
        strict.insert(strict.end(), c.args.begin(), c.args.end());
        Run refused = Create(out, strict);
        EXPECT_EQ(1, refused.status) << refused.output;
        EXPECT_NE(std::string::npos, refused.output.find(c.finding)) << refused.output;
        // The strict refusal must say its warnings became errors, which tells it apart from a
        // refusal for bad arguments.
        EXPECT_NE(std::string::npos, refused.output.find("taken as errors; nothing written")) << refused.output;
        EXPECT_FALSE(fs::exists(out));

        Run warned = Create(out, c.args);
        // Without --strict the same finding is printed, but the package is written with status 0,
        // so check has a file to read.
        EXPECT_EQ(0, warned.status) << warned.output;
        EXPECT_NE(std::string::npos, warned.output.find(c.finding)) << warned.output;
        Run check = Ov1pack({"check", out});
        // check alone, with no --strict, still returns 1 for every case, so a package made despite
        // warnings cannot pass it.
        EXPECT_EQ(1, check.status) << check.output;
        // Another key or lock fails the device's own check of the signature or lock instead.
        const std::string name = c.name;
        // Every other case expects check to repeat the finding text create printed.
        const std::string found = name == "another key"          ? "signature        FAIL"
                                  : name == "lock no device has" ? "part-number lock FAIL (303"
                                                                 : c.finding;
        EXPECT_NE(std::string::npos, check.output.find(found)) << check.output;
    }

    // The lambda builds the argument vector in place so that --strict stands before the demo's
    // options.
    Run strictDemo = Create(Host("/demo.ov1"), [&] {
        std::vector<std::string> args{"--strict"};
        args.insert(args.end(), demo.begin(), demo.end());
        return args;
    }());
    EXPECT_EQ(0, strictDemo.status) << strictDemo.output;
    // Not a single "warning" may appear, so the demo is also the case that draws no finding at
    // all.
    EXPECT_EQ(std::string::npos, strictDemo.output.find("warning")) << strictDemo.output;
    Run checkDemo = Ov1pack({"check", Host("/demo.ov1")});
    EXPECT_EQ(0, checkDemo.status) << checkDemo.output;
    EXPECT_NE(std::string::npos, checkDemo.output.find("The device takes this package, and nothing in it draws a "
                                                       "warning"))
        << checkDemo.output;
}

// check confirms a password, and takes the public key of an author who holds no private key:
// the blocks only the private key opens are then said to be unchecked, the rest is checked.
TEST_F(PackageCheckCli, CheckConfirmsAPasswordAndTakesAPublicKey)
{
    MakeSources();
    const std::string image = Host("/src/image.bin");
    const std::string locked = Host("/locked.ov1");
    const std::string open = Host("/open.ov1");
    // Only the locked package carries a password. open is the same component without one, so one
    // case gives a password to a package that asks for none.
    ASSERT_EQ(0, Create(locked, {"--password", "4711", "--file", "17:1:0:" + image}).status);
    ASSERT_EQ(0, Create(open, {"--file", "17:1:0:" + image}).status);
    // This is the public half of the build's package key. With it, check verifies only what needs
    // no private key, hence the "not checked" lines among the cases.
    WriteFile("/public.pem", PublicKeyText(Boot::PackageSettings::PackageKey()));
    WriteFile("/other-public.pem", PublicKeyText(OtherKeyText()));
    WriteFile("/not-a-key.pem", "no key");
    struct Case {
        std::string package;
        std::vector<std::string> options;
        int status;
        const char* shown;
    } cases[] = {
        {locked, {"-p", "4711"}, 0, "password         pass (protected: the password given opens it)"},
        {locked, {"--password=1234"}, 1, "password         FAIL (309 \"Password Incorrect\""},
        {open, {"-p", "4711"}, 1, "password         FAIL (the package asks for no password)"},
        {locked, {"-k", Host("/public.pem")}, 0, "signature        not checked (the key given is a public key"},
        {locked, {"-k", Host("/public.pem"), "-p", "4711"}, 0, "password         not checked"},
        {open, {"-k", Host("/public.pem")}, 0, "The device takes this package"},
        {open, {"-k", Host("/not-a-key.pem")}, 2, "the key is not a PEM text of an RSA key"},
        {open, {"--flash-size", "100"}, 1, "flash            FAIL (20000 bytes left on a flash of 100"},
        {open, {"--flash-size", "-1"}, 2, "bad flash size"},
    };
    for (const Case& c : cases) {
        // The options follow the package name, as a user would type them.
        std::vector<std::string> args{"check", c.package};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Run run = Ov1pack(args);
        // The expected text is streamed along with the output, since all cases share one loop.
        EXPECT_EQ(c.status, run.status) << c.shown << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.shown)) << c.shown << "\n" << run.output;
    }
}

// check answers for the device it is told of: its family, part and serial numbers and key.
TEST_F(PackageCheckCli, CheckIsTheDevicesOwnAcceptance)
{
    MakeSources();
    const std::string out = Host("/p.ov1");
    // The package is created with family 2 and a password but checked without -p. A pass can then
    // only come from check treating the password as one the device asks for on its keypad.
    ASSERT_EQ(0, Create(out, {"--family", "2", "--password", "4711", "--file", "17:1:0:" + Host("/src/image.bin")}).status);
    WriteFile("/other.pem", OtherKeyText());
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* shown;
    } cases[] = {
        {{"--family", "2"}, 0, "password         pass (protected: the device asks for it on its keypad)"},
        {{}, 1, "hardware family  FAIL (402 \"Hardware Family Mismatch\": the package is for family 2)"},
        {{"--family", "2", "--part", "0"}, 1, "part number      FAIL (403 \"Missing Part Number\""},
        {{"--family", "2", "--serial", "0"}, 1, "serial number    FAIL (404 \"Missing Serial Number\""},
        {{"--family", "2", "--key", Host("/other.pem")}, 1, "signature        FAIL (301 \"Invalid File\""},
        {{"--family", "two"}, 2, "ov1pack: bad hardware family: \"two\""},
    };
    // The empty-options case fails on family, so check does not assume family 2 unless told. Every
    // other case passes --family 2 to reach the check it targets.
    for (const Case& c : cases) {
        std::vector<std::string> args{"check", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Run run = Ov1pack(args);
        EXPECT_EQ(c.status, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.shown)) << c.shown << "\n" << run.output;
    }
    Run missing = Ov1pack({"check", Host("/none.ov1")});
    // A missing package gives status 2, the input-error status, not the 1 that the cases above get
    // for refused packages.
    EXPECT_EQ(2, missing.status);
}

// A name holding a line end or a terminal's escape is shown escaped, in list and in the install
// log, so it can forge no line.
TEST_F(PackageCheckCli, NamesArePrintedWithTheirControlCharactersEscaped)
{
    // The name holds a line end, an escape sequence and a tab. Printed raw, it would start a new
    // line reading "Installation successful".
    const std::string forged = "app/x\nInstallation successful\x1b[2J\tend";
    // The link target carries CR LF, so the escaping must cover link targets as well as names.
    WriteFile("/src/names.tar.gz", BuildTarGz({TestSupport::File(forged, "x"),
                                               TestSupport::SymbolicLink("app/l", "t\r\nforged")}));
    const std::string out = Host("/names.ov1");
    ASSERT_EQ(0, Create(out, {"--file", "4:1:0:" + Host("/src/names.tar.gz")}).status);
    Run list = Ov1pack({"list", out});
    EXPECT_EQ(0, list.status) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("  app/x\\nInstallation successful\\x1b[2J\\tend\n")) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("  app/l -> t\\r\\nforged\n")) << list.output;
    // find returns npos for a line lacking the text and 0 only for a line that starts with it.
    // This fails only if the forged message begins a line of its own.
    for (const std::string& line : TestSupport::SplitLogLines(list.output)) {
        EXPECT_NE(0u, line.find("Installation successful")) << list.output;
    }
    // Not even one raw ESC byte may reach the output.
    EXPECT_EQ(std::string::npos, list.output.find('\x1b'));

    Boot::InstallLog log;
    MakeFolder("/mnt/stick");
    // The log goes into the folder given, and install.log is read from it below.
    log.Open("/mnt/stick/");
    log.WriteLine("  Begin Write: " + forged);
    log.WriteText("Error removing " + forged + "\n");
    log.Close();
    // WriteLine ends its line with CR LF. WriteText keeps the final "\n" of its text raw but
    // escapes the ones inside the name.
    EXPECT_EQ("  Begin Write: app/x\\nInstallation successful\\x1b[2J\\tend\r\n"
              "Error removing app/x\\nInstallation successful\\x1b[2J\\tend\n",
              ReadFile("/mnt/stick/install.log"));
}

// list shows the modes as packed and says, per component, what the device makes of them.
TEST_F(PackageCheckCli, ListSaysWhichTreesTheDeviceGivesMode0777)
{
    MakeSources();
    MakeFolder("/src/os/bin");
    WriteFile("/src/os/bin/tool", "t");
    MakeFolder("/src/config/config");
    WriteFile("/src/config/config/c", "c");
    // A hard link and a character device stand next to a plain file.
    WriteFile("/src/nodes.tar.gz", BuildTarGz({TestSupport::File("app/f", "f"), TestSupport::HardLink("app/h", "app/f"),
                                               TestSupport::Special("app/tty", S_IFCHR)}));
    const std::string out = Host("/p.ov1");
    // create refuses the device node (the device's extraction does): the package is written as a
    // tool made elsewhere would write it.
    Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
    // The writer takes two type-4 components and the device node without the checks create
    // applies.
    writer.AddFolder(3, 1, 0, Host("/src/os"));
    writer.AddFolder(4, 1, 0, Host("/src/tree"));
    writer.AddFolder(5, 1, 0, Host("/src/config"));
    writer.AddFile(4, 1, 0, Host("/src/nodes.tar.gz"));
    ASSERT_TRUE(TestSupport::WritePackageFile(writer, "/p.ov1"));
    Run list = Ov1pack({"list", out});
    EXPECT_EQ(0, list.status) << list.output;
    // The first two texts describe the type-3 and type-4 trees. The third describes what the
    // device keeps of modes elsewhere. "    h" is the hard link's type letter in the mode column,
    // and "crw-r--r--" is the device node.
    for (const char* text : {"unpacked into /fs/etfs/os/\n  (modes as packed; the device gives every entry mode 0777",
                             "unpacked into /fs/etfs/\n  (modes as packed; the device gives every entry under app/ "
                             "mode 0777 (rwxrwxrwx))",
                             "(modes as packed, kept by the device without setuid, setgid and sticky bits)",
                             "    h", "  app/h (link to app/f)\n", "    crw-r--r--"}) {
        EXPECT_NE(std::string::npos, list.output.find(text)) << text << "\n" << list.output;
    }
    // No entry may show '?' as its type letter before the permission bits.
    EXPECT_EQ(std::string::npos, list.output.find("?rw")) << list.output;
}

// The device's installed-state file with no records is named as such, not taken for a package
// whose signature fails.
TEST_F(PackageCheckCli, InfoKnowsAnInstalledStateFileWithoutRecords)
{
    MakeSources();
    const std::string out = Host("/p.ov1");
    ASSERT_EQ(0, Create(out, {"--file", "17:1:0:" + Host("/src/image.bin")}).status);
    // What the device writes when it has nothing to record: the header of the package installed
    // last with the count 0, and that package's signature.
    std::string bytes = ReadHostFile(out);
    const size_t header = Boot::InstallPackageHeader::kSize;
    // From a one-component package, this drops the 32 bytes after the header and keeps the next
    // 128. The result is the header followed directly by the signature, with no record between.
    std::string state = bytes.substr(0, header) + bytes.substr(header + 32, 128);
    // The last four bytes of the 664-byte header, 660 to 663, hold the record count; zeroing them
    // says there are no records.
    state[header - 4] = state[header - 3] = state[header - 2] = state[header - 1] = 0;
    WriteFile("/installed.ov1", state);
    Run info = Ov1pack({"info", Host("/installed.ov1")});
    // The status is 1 because the file is no package, yet the output must name what it is rather
    // than report a failed signature.
    EXPECT_EQ(1, info.status);
    EXPECT_NE(std::string::npos, info.output.find("this is the device's installed-state file")) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("Installed components: none recorded")) << info.output;
    EXPECT_EQ(std::string::npos, info.output.find("signature        FAIL")) << info.output;
    Run check = Ov1pack({"check", Host("/installed.ov1")});
    EXPECT_EQ(1, check.status);
    EXPECT_NE(std::string::npos, check.output.find("the device's installed-state file, not a package"));
}

// extract makes each link with its target as stored; one whose target lies outside the tree
// (absolute, or climbing out) is left out, so the tree never points into the host.
TEST_F(PackageCheckCli, ExtractKeepsLinkTargetsAsStoredAndNoneLeadsOut)
{
    // "f" and "../bin/./f" from app/bin stay inside the tree, as does "bin/f" from app.
    // "/fs/etfs/app/bin/f" is absolute. "../../../x" climbs from app/bin to app, to the tree root
    // and beyond. That makes three links to leave out.
    WriteFile("/src/links.tar.gz",
              BuildTarGz({TestSupport::Folder("app/"), TestSupport::Folder("app/bin/"), TestSupport::File("app/bin/f", "f"),
                          TestSupport::SymbolicLink("app/bin/same", "f"),
                          TestSupport::SymbolicLink("app/bin/up", "../bin/./f"),
                          TestSupport::SymbolicLink("app/top", "bin/f"),
                          TestSupport::SymbolicLink("app/bin/absolute", "/fs/etfs/app/bin/f"),
                          TestSupport::SymbolicLink("app/bin/out", "../../../../../../../../etc/hostname"),
                          TestSupport::SymbolicLink("app/bin/climb", "../../../x")}));
    const std::string out = Host("/p.ov1");
    ASSERT_EQ(0, Create(out, {"--file", "4:1:0:" + Host("/src/links.tar.gz")}).status);
    Run extract = Ov1pack({"extract", out, "0", Host("/x")});
    // The status is 1 because links were left out, though the rest of the tree is written.
    EXPECT_EQ(1, extract.status) << extract.output;
    EXPECT_NE(std::string::npos, extract.output.find("3 symbolic link(s) of component 0 left out")) << extract.output;
    for (const auto& link : std::vector<std::pair<std::string, std::string>>{
             {"/x/app/bin/same", "f"}, {"/x/app/bin/up", "../bin/./f"}, {"/x/app/top", "bin/f"}}) {
        // The error_code overload returns an empty path instead of throwing, so a missing link
        // fails only this expectation, with its name.
        std::error_code code;
        EXPECT_EQ(link.second, fs::read_symlink(Host(link.first), code).string()) << link.first;
    }
    // Reading through the "up" link reaches app/bin/f, so the stored relative target resolves.
    EXPECT_EQ("f", ReadFile("/x/app/bin/up"));
    for (const char* gone : {"/x/app/bin/absolute", "/x/app/bin/out", "/x/app/bin/climb"}) {
        struct stat info;
        // lstat fails for all three, so nothing was made in their place.
        EXPECT_NE(0, ::lstat(Host(gone).c_str(), &info)) << gone;
    }
    // Nothing in the tree leads out of it.
    for (const auto& item : fs::recursive_directory_iterator(Host("/x"))) {
        if (item.is_symlink()) {
            // weakly_canonical resolves each link as far as its target exists. A target outside
            // the tree would resolve to a path not starting with /x.
            const fs::path target = fs::weakly_canonical(item.path());
            // /x is made canonical too, so a symbolic link in the host path above it cannot spoil
            // the comparison; position 0 means prefix.
            EXPECT_EQ(0u, target.string().find(fs::canonical(Host("/x")).string())) << item.path();
        }
    }
}

}  // namespace
}  // namespace PackageTests
