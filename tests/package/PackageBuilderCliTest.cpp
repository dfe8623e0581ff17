// The package builder program, ov1pack.

#include "tests/package/Ov1packCli.h"
#include "tests/package/PackageTestSupport.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/HardwareManager.h"
#include "CoreSystem/Utilities.h"
#include "platform/simulation/CoreHardware.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/GzipBuilder.h"
#include "tests/support/HostProgram.h"
#include "tests/support/LogLines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <vector>

namespace PackageTests {
namespace {

// Each help request exits 0 and prints the usage text it names, while each malformed command line
// exits 2 with a message that starts with "ov1pack: ".
TEST_F(PackageBuilderCli, HelpAndUsageErrors)
{
    // A help request and the pieces of text its output must contain; each piece is searched for on
    // its own, so their order is not checked.
    struct HelpCase {
        std::vector<std::string> args;
        std::vector<const char*> shown;
    } helps[] = {
        {{"--help"}, {"Usage: ov1pack create -o FILE", "Usage: ov1pack info [OPTIONS] PACKAGE", "Usage: ov1pack list", "Usage: ov1pack extract", "Usage: ov1pack check", "Exit status:\n  0  done"}},
        {{"create", "--help"},
         {"Usage: ov1pack create -o FILE",
          "-p, --password DIGITS     protect the package with a password (flag 0x2): 1 to 16 digits", "Exit status:\n  0  done"}},
        {{"create", "-o", Host("/never.ov1"), "-h"}, {"Usage: ov1pack create -o FILE"}},
        {{"info", "--help"}, {"Usage: ov1pack info [OPTIONS] PACKAGE", "Exit status:\n  0  done"}},
        {{"info", "-h"}, {"Usage: ov1pack info [OPTIONS] PACKAGE"}},
    };
    // The last argument is streamed with a failed status check, so the failing case can be told
    // apart, for example "-h" from "--help".
    for (const HelpCase& c : helps) {
        Run help = Ov1pack(c.args);
        EXPECT_EQ(0, help.status) << c.args.back();
        for (const char* text : c.shown) {
            EXPECT_NE(std::string::npos, help.output.find(text)) << text << "\n" << help.output;
        }
    }
    // The third help case names this output with -o before -h; help is answered first and no
    // package is written.
    EXPECT_FALSE(std::filesystem::exists(Host("/never.ov1")));

    // A command line the parser refuses, and the message that must follow the "ov1pack: " prefix.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"pack"}, "unknown command \"pack\""},
        {{"create", "--file", "1:2:0:x"}, "no output file (-o FILE)"},
        {{"create", "-o", "x.ov1", "--file", "1:2:x"}, "--file needs TYPE:VERSION:DATATYPE:PATH, not \"1:2:x\""},
        {{"create", "-o", "x.ov1", "--family", "two"}, "bad hardware family: \"two\""},
        {{"create", "-o", "x.ov1", "--folder", "1:0x100000000:0:x"}, "bad version word: \"0x100000000\""},
        {{"create", "-o"}, "-o needs a value"},
        {{"create", "--colour", "red"}, "unknown option \"--colour\""},
        {{"info"}, "no package given"},
        {{"info", "a.ov1", "b.ov1"}, "more than one package given"},
    };
    // Every case here is a usage error, so each must end with status 2, not 1, which is kept for
    // failures that happen while the work runs.
    for (const Case& c : cases) {
        Run run = Ov1pack(c.args);
        EXPECT_EQ(2, run.status) << c.message;
        EXPECT_NE(std::string::npos, run.output.find(std::string("ov1pack: ") + c.message)) << run.output;
    }
}

// Every number of every command goes through one parser: decimal digits, or 0x and hexadecimal
// digits, nothing else. A negative number is never taken as its 32-bit pattern ("-1" as
// 0xFFFFFFFF); whatever is refused is a usage error, 2, with nothing written.
TEST_F(PackageBuilderCli, NumbersAreRefusedWhenNegativeMalformedOrTooLarge)
{
    // Only /src/image.bin is used as component data here; each --file names it with a different
    // number in the version, type or data type field.
    MakeSources();
    const std::string image = Host("/src/image.bin");
    const std::string out = Host("/numbers.ov1");
    // said is the whole expected message after "ov1pack: ", so its explanation is checked along
    // with its word, as in "negative; it is 0 to 4294967295" for "-1".
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"create", "-o", out, "--file", "17:-1:0:" + image}, "bad version word: \"-1\": negative; it is 0 to 4294967295"},
        {{"create", "-o", out, "--file", "17:-0:0:" + image}, "bad version word: \"-0\": negative"},
        {{"create", "-o", out, "--file", "17:-0x1:0:" + image}, "bad version word: \"-0x1\": negative"},
        {{"create", "-o", out, "--file", "17:+1:0:" + image}, "bad version word: \"+1\": not a number"},
        {{"create", "-o", out, "--file", "17: 1:0:" + image}, "bad version word: \" 1\": not a number"},
        {{"create", "-o", out, "--file", "17:1 :0:" + image}, "bad version word: \"1 \": not a number"},
        {{"create", "-o", out, "--file", "17::0:" + image}, "bad version word: \"\": not a number"},
        {{"create", "-o", out, "--file", "17:0x:0:" + image}, "bad version word: \"0x\": not a number"},
        {{"create", "-o", out, "--file", "17:0x-1:0:" + image}, "bad version word: \"0x-1\": not a number"},
        {{"create", "-o", out, "--file", "17:1e3:0:" + image}, "bad version word: \"1e3\": not a number"},
        {{"create", "-o", out, "--file", "17:4294967296:0:" + image}, "bad version word: \"4294967296\": too large"},
        {{"create", "-o", out, "--file", "17:99999999999999999999999:0:" + image},
         "bad version word: \"99999999999999999999999\": too large; it is 0 to 4294967295 (decimal, or hexadecimal with 0x)"},
        {{"create", "-o", out, "--file", "-1:1:0:" + image}, "bad component type: \"-1\": negative"},
        {{"create", "-o", out, "--file", "17:1:-1:" + image}, "bad data type: \"-1\": negative"},
        {{"create", "-o", out, "--family", "-2", "--file", "17:1:0:" + image}, "bad hardware family: \"-2\": negative"},
        {{"create", "-o", out, "--family", "0x80000000", "--file", "17:1:0:" + image},
         "bad hardware family: \"0x80000000\": too large; it is 0 to 2147483647"},
        {{"create", "-o", out, "--flags", "-1", "--file", "17:1:0:" + image}, "bad flags: \"-1\": negative"},
        {{"check", out, "--family", "-1"}, "bad hardware family: \"-1\": negative"},
        {{"check", out, "--part", "-1"}, "bad part number: \"-1\": negative"},
        {{"check", out, "--serial", "0x1g"}, "bad serial number: \"0x1g\": not a number"},
        {{"extract", out, "+1", Host("/x")}, "bad component number: \"+1\": not a number"},
    };
    // A case with a bad number must leave no package at the output path, so none of the earlier
    // cases creates it.
    for (const Case& c : cases) {
        Run run = Ov1pack(c.args);
        // The case's message is streamed first so that a failure names the input that was wrongly
        // accepted.
        EXPECT_EQ(2, run.status) << c.said << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("ov1pack: " + c.said)) << c.said << "\n" << run.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.said;
    }

    // What the help gives is taken as it says: hexadecimal in either case, decimal even with a
    // leading zero, all ones as 0xFFFFFFFF.
    Run create = Ov1pack({"create", "-o", out, "--file", "17:0XfF:0:" + image, "--file", "17:010:0:" + image,
                          "--file", "17:0xFFFFFFFF:0:" + image});
    // All three forms must be accepted: 0XfF is read as 255, 010 as decimal 10 rather than octal
    // 8, and 0xFFFFFFFF as the all-ones word.
    ASSERT_EQ(0, create.status) << create.output;
    // The package is read back with the device's own reader, so the stored entries are checked and
    // not only what ov1pack prints.
    Boot::InstallPackage package("");
    package.Load("/numbers.ov1");
    // The three entries keep the order of the --file options.
    ASSERT_EQ(3u, package.Entries().size());
    // 0XfF gives 255, showing that the uppercase X and the mixed-case digits were both accepted.
    EXPECT_EQ(0xFF, package.Entries()[0].version);
    // 010 must be 10, so a leading zero does not switch the number to octal.
    EXPECT_EQ(10, package.Entries()[1].version);
    // The entry's version field compares as -1, the signed reading of 0xFFFFFFFF, so the full
    // 32-bit pattern was stored.
    EXPECT_EQ(-1, package.Entries()[2].version);
}

// Every failing create, whether a usage error or a failure while writing, must leave the output
// folder empty.
TEST_F(PackageBuilderCli, FailuresLeaveNoPackageBehind)
{
    // The sources supply the image file that the --lock case packs.
    MakeSources();
    const std::string out = Host("/out/p.ov1");
    MakeFolder("/out");
    // What is asked wrongly (a path missing, a lock too long for its block, a folder holding a
    // FIFO, which no package carries) is a usage error, 2; what fails while writing is 1. Either
    // way the output's folder stays empty.
    MakeFolder("/src/special");
    // A FIFO in a packed folder must be refused; named a-fifo, it sorts before b-data, so it is
    // met before the large file.
    ASSERT_EQ(0, ::mkfifo(Host("/src/special/a-fifo").c_str(), 0644));
    // This is 20 MiB (20 << 20 bytes) of 'x'.
    WriteFile("/src/special/b-data", std::string(20u << 20, 'x'));
    // status is the exit code the case expects: 2 for a request refused before any writing, 1 for
    // a failure met while writing.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--folder", "3:1:1:" + Host("/src/none")}, 2, "not a folder: "},
        {{"--file", "3:1:1:" + Host("/src/none.bin")}, 2, "cannot open "},
        {{"--lock", std::string(118, 'p'), "--file", "17:1:1:" + Host("/src/image.bin")}, 2,
         "the part number of -l has 118 characters; its encrypted block holds at most 117"},
        {{"--key", Host("/src/image.bin")}, 1, "the package key is not a PEM text"},
        {{"--folder", "4:1:0:" + Host("/src/special")}, 2, Host("/src/special/a-fifo") + " is a FIFO"},
    };
    // Each case is appended to "create -o <out>", so only the failing option changes between runs.
    for (const Case& c : cases) {
        std::vector<std::string> args{"create", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Run run = Ov1pack(args);
        EXPECT_EQ(c.status, run.status) << c.message;
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << run.output;
        // is_empty also catches a partly written package or a temporary file left beside the
        // output.
        EXPECT_TRUE(std::filesystem::is_empty(Host("/out"))) << c.message;
    }
}

// A file of 4 GiB or more is refused before anything is written, not after the writing.
TEST_F(PackageBuilderCli, AComponentOf4GiBIsRefusedUpFront)
{
    // The output folder must still be empty after the refusal.
    MakeFolder("/out");
    {
        // An empty file is created; the stream closes at the end of this block, before the file is
        // resized.
        std::ofstream file(Host("/huge.bin"), std::ios::binary);
    }
    std::error_code code;
    // uint64_t(4) << 30 is 4294967296 bytes, one more than the largest 32-bit size; without data
    // written, the file is sparse where the file system allows it.
    std::filesystem::resize_file(Host("/huge.bin"), uint64_t(4) << 30, code);
    // Where the file system cannot hold a file that large, the test is skipped rather than failed.
    if (code) {
        GTEST_SKIP() << "no sparse file of 4 GiB here: " << code.message();
    }
    // The elapsed time shows that the size was refused before the data was read: reading and
    // compressing 4 GiB would take far longer than 10 seconds.
    const auto start = std::chrono::steady_clock::now();
    Run run = Ov1pack({"create", "-o", Host("/out/p.ov1"), "--file", "17:1:0:" + Host("/huge.bin")});
    EXPECT_EQ(2, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("a package's components are smaller than 4 GiB")) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(Host("/out")));
}

// A package built with every option must pass each device check and info's report of each, and
// info must fail on a wrong password, lock or key.
TEST_F(PackageBuilderCli, PackagesItMakesPassEveryCheckAndInfoSaysSo)
{
    MakeSources();
    // Only the first line of the password file is taken as the password; the second line must be
    // ignored.
    WriteFile("/src/password.txt", "9081726354453627\nignored line\n");
    // The package is written under /mnt/stick, a path the device reads, so the checks below load
    // it from there.
    const std::string out = Host("/mnt/stick/update.ov1");
    MakeFolder("/mnt/stick");
    Run create = Ov1pack({"create", "-o", out, "--family", "3", "--flags=0x10", "--password-file",
                          Host("/src/password.txt"), "--lock", Boot::PackageSettings::LockPartNumber(), "--folder",
                          "4:0x00020001:1:" + Host("/src/tree"), "--file", "17:0xFFFFFFFE:0:" + Host("/src/image.bin")});
    ASSERT_EQ(0, create.status) << create.output;
    // The summary counts both components and names the family given with --family.
    EXPECT_NE(std::string::npos, create.output.find("with 2 component(s) for hardware family 3")) << create.output;
    // The build's own lock part number and the valid type and data type pairs mean that no warning
    // is printed.
    EXPECT_EQ(std::string::npos, create.output.find("warning")) << create.output;

    // RunChecks runs the checks on the package with the password typed as given.
    Checks checks = RunChecks("/mnt/stick/update.ov1", "9081726354453627");
    EXPECT_TRUE(checks.loaded && checks.signature && checks.components && checks.password && checks.lock);
    Boot::InstallPackage package("");
    const Boot::InstallPackageHeader& header = package.Load("/mnt/stick/update.ov1");
    EXPECT_EQ(3, header.hardwareFamily);
    // 0x10 | 0x2 | 0x4 = 0x16.
    EXPECT_EQ(0x16u, header.flags);
    ASSERT_EQ(2u, package.Entries().size());
    // 0x00020001 is stored exactly as given.
    EXPECT_EQ(0x00020001, package.Entries()[0].version);
    // 0xFFFFFFFE compares as -2 in the entry's signed version field.
    EXPECT_EQ(-2, package.Entries()[1].version);

    // Given the password, info can report its check as pass; every line below must appear in the
    // output exactly as written, including the padding.
    Run info = Ov1pack({"info", out, "--password", "9081726354453627"});
    EXPECT_EQ(0, info.status) << info.output;
    for (const char* line : {"hardware family  3", "flags            0x00000016 password-protected part-number-locked",
                             "components       2", "signature        pass", "component data   pass",
                             "password         pass", "part-number lock pass"}) {
        EXPECT_NE(std::string::npos, info.output.find(line)) << line << "\n" << info.output;
    }

    // Without the password it is never shown; a wrong one, another lock or another key fail.
    Run noPassword = Ov1pack({"info", out});
    // Without --password, info still exits 0; the password check is not shown as a failure.
    EXPECT_EQ(0, noPassword.status);
    // The password is never printed, even though info can open the block that holds it.
    EXPECT_EQ(std::string::npos, noPassword.output.find("9081726354453627"));
    // Without a typed password, info only reports that the block opens under the key.
    EXPECT_NE(std::string::npos, noPassword.output.find("block opens under the key"));
    // A wrong password and a lock other than the build's make info exit 1, with each failed check
    // named.
    Run wrong = Ov1pack({"info", out, "--password", "9081", "--lock", "OTHER00001"});
    EXPECT_EQ(1, wrong.status);
    EXPECT_NE(std::string::npos, wrong.output.find("password         FAIL"));
    EXPECT_NE(std::string::npos, wrong.output.find("part-number lock FAIL"));
    WriteFile("/src/other.pem", OtherKeyText());
    // A package that cannot be read is a usage error, 2, not a failed check.
    Run missing = Ov1pack({"info", Host("/mnt/stick/none.ov1")});
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.output.find("ov1pack: cannot read " + Host("/mnt/stick/none.ov1")));
    // Under another key the signature fails, while the component data, whose check does not depend
    // on the key, still passes.
    Run otherKey = Ov1pack({"info", out, "--key", Host("/src/other.pem")});
    EXPECT_EQ(1, otherKey.status);
    EXPECT_NE(std::string::npos, otherKey.output.find("signature        FAIL"));
    EXPECT_NE(std::string::npos, otherKey.output.find("component data   pass"));
}

// File and folder names with Latin accents and CJK characters must come back byte for byte after
// the device unpacks the tree component.
TEST_F(PackageBuilderCli, FoldersWithNamesOutsideASCIIArePacked)
{
    MakeFolder("/src/tree/Grüße");
    WriteFile("/src/tree/Grüße/café.txt", "crème");
    WriteFile("/src/tree/日本", "j");
    const std::string out = Host("/names.ov1");
    // One tree component is made from the folder.
    Run create = Ov1pack({"create", "-o", out, "--folder", "4:1:0:" + Host("/src/tree")});
    ASSERT_EQ(0, create.status) << create.output;

    // The component unpacks to the same names.
    Boot::InstallPackage package("");
    package.Load("/names.ov1");
    ASSERT_EQ(1u, package.Entries().size());
    // GetComponent sets stream and entry; stream is read at the entry's offset and size.
    std::istream* stream = nullptr;
    Boot::InstallPackageEntry entry;
    ASSERT_TRUE(package.GetComponent(0, stream, entry));
    // The archive code needs the UTF-8 character type for the non-ASCII names; it is set before
    // the extraction.
    ASSERT_TRUE(CoreSystem::Utilities::UseUtf8CharacterType());
    // The device's archive reader reads the component's bytes from the package stream, starting at
    // the entry's offset.
    CoreSystem::ArchiveManager archive(*stream, entry.offset, entry.size);
    archive.Extract(false, "/out/", nullptr, nullptr, nullptr, nullptr);
    // LC_CTYPE is set back to "C" right after the extraction, so the tests that follow run in the
    // C locale again.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_TRUE(archive.Succeeded());
    // The names come back unchanged, both in a nested folder and in the data.
    EXPECT_EQ("crème", ReadFile("/out/Grüße/café.txt"));
    EXPECT_EQ("j", ReadFile("/out/日本"));
}

// Making a package needs only the public key; info, which also opens the protected block, needs
// the private key.
TEST_F(PackageBuilderCli, ThePublicKeyAloneIsEnoughToMakeAPackage)
{
    MakeSources();
    // The PEM text of only the public half of the package key.
    WriteFile("/src/public.pem", PublicKeyText(Boot::PackageSettings::PackageKey()));
    const std::string out = Host("/p.ov1");
    Run create = Ov1pack({"create", "-o", out, "--key", Host("/src/public.pem"), "--password", "1234", "--file",
                          "17:1:0:" + Host("/src/image.bin")});
    // create must succeed with the public key alone, even with a password to protect.
    ASSERT_EQ(0, create.status) << create.output;
    // The device checks the signature, the data and the password of the package.
    Checks checks = RunChecks("/p.ov1", "1234");
    EXPECT_TRUE(checks.signature && checks.components && checks.password);

    // info needs the private key.
    Run info = Ov1pack({"info", out, "--key", Host("/src/public.pem")});
    // A usage error, 2, because the given key file is refused as input and no check was run.
    EXPECT_EQ(2, info.status);
    EXPECT_NE(std::string::npos, info.output.find("not a PEM text of an unencrypted RSA private key"));
}

// The device's keypad types the digits 0 to 9 and at most 16 of them; a package with any other
// password could never be installed, so create refuses it and writes nothing.
TEST_F(PackageBuilderCli, PasswordsAreOnlyWhatTheKeypadTypes)
{
    MakeSources();
    // password holds the option and its value; refusal is the message expected after "ov1pack: ".
    struct Case {
        std::vector<std::string> password;  // the option and its value
        const char* refusal;                // nullptr: accepted
    } cases[] = {
        {{"--password", "0123456789012345"}, nullptr},
        {{"--password", "7"}, nullptr},
        {{"--password-file", Host("/src/digits.txt")}, nullptr},
        {{"--password", "01234567890123456"}, "the password has 17 characters; the device's keypad types at most 16"},
        {{"--password", "12a4"}, "the password may hold only the digits 0 to 9"},
        {{"--password", "open sesame"}, "the password may hold only the digits 0 to 9"},
        {{"--password", "-12"}, "the password may hold only the digits 0 to 9"},
        {{"--password", "１２"}, "the password may hold only the digits 0 to 9"},  // full-width digits
        {{"--password-file", Host("/src/words.txt")}, "the password may hold only the digits 0 to 9"},
        // No text opens these: nothing typed matches an empty password, nor a block never written.
        {{"--password", ""}, "the password is empty: nothing typed on the device's keypad opens such a package"},
        {{"--password=", ""}, "the password is empty"},
        {{"--password-file", Host("/src/empty.txt")}, "the password is empty"},
        {{"--password-file", Host("/src/newline.txt")}, "the password is empty"},
        {{"--flags", "0x2"}, "--flags sets the password flag (0x2) without a password"},
        {{"--flags", "0x4"}, "--flags sets the part-number lock flag (0x4) without a part number"},
    };
    // The first line is "4711" once its "\r\n" ending is removed, and it is the password taken
    // from this file.
    WriteFile("/src/digits.txt", "4711\r\nsecond line\n");
    WriteFile("/src/empty.txt", "");
    // The first line is empty, so the password is empty even though a later line holds digits.
    WriteFile("/src/newline.txt", "\n1234\n");
    WriteFile("/src/words.txt", "open sesame\n");
    for (const Case& c : cases) {
        const std::string out = Host("/out.ov1");
        std::filesystem::remove(out);
        std::vector<std::string> args{"create", "-o", out, "--file", "17:1:0:" + Host("/src/image.bin")};
        args.insert(args.end(), c.password.begin(), c.password.end());
        if (c.password[0] == "--password=") {
            args.pop_back();
            args.pop_back();
            args.push_back("--password=");
        }
        Run run = Ov1pack(args);
        // An accepted case: the package must open on the device with the digits that were typed.
        if (c.refusal == nullptr) {
            EXPECT_EQ(0, run.status) << c.password[1] << "\n" << run.output;
            // "4711" is the first line of digits.txt, the only accepted case that takes its
            // password from a file.
            const std::string typed = c.password[0] == "--password" ? c.password[1] : "4711";
            EXPECT_TRUE(RunChecks("/out.ov1", typed).password) << typed;
        } else {
            // A refused case: c.password[1] names it in a failure message; for "--password=" this
            // is the empty value.
            EXPECT_EQ(2, run.status) << c.password[1];
            EXPECT_NE(std::string::npos, run.output.find(std::string("ov1pack: ") + c.refusal)) << run.output;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.password[1];
        }
    }
}

// Packages the device would install nothing from, or would stop at, are still written, exit 0 and
// pass the device's checks, while warnings name each component the device will not install.
TEST_F(PackageBuilderCli, WarnsOfWhatTheDeviceWillNotInstall)
{
    MakeSources();
    const std::string image = Host("/src/image.bin");
    // warnings lists every warning expected, in output order; an empty list means none.
    struct Case {
        std::vector<std::string> components;
        std::vector<const char*> warnings;  // all the warnings, in order
    } cases[] = {
        {{"--folder", "4:1:0:" + Host("/src/tree"), "--file", "17:1:0:" + image, "--file", "17:1:0:" + image}, {}},
        {{}, {"the package has no components: the device installs nothing from it"}},
        {{"--file", "10:1:0:" + image},
         {"component type 10 is not one the device installs: the install stops there with status 307"}},
        {{"--file", "17:1:0:" + image, "--file", "13:1:0:" + image, "--file", "99:1:0:" + image},
         {"component type 13 is passed over by the device: it is not installed",
          "component type 99 is not one the device installs"}},
    };
    // The same output is reused for every case without removing it first.
    for (const Case& c : cases) {
        std::vector<std::string> args{"create", "--force", "-o", Host("/out.ov1")};
        args.insert(args.end(), c.components.begin(), c.components.end());
        Run run = Ov1pack(args);
        EXPECT_EQ(0, run.status) << run.output;
        // A warning never makes the package itself bad: the data checks still pass.
        EXPECT_TRUE(RunChecks("/out.ov1", "").components) << run.output;
        // Each search starts at the previous match, so the warnings must appear in the order
        // listed.
        size_t at = 0;
        for (const char* warning : c.warnings) {
            at = run.output.find(std::string("ov1pack: warning: ") + warning, at);
            EXPECT_NE(std::string::npos, at) << warning << "\n" << run.output;
        }
        // The count of "warning" matches the list, so there are no other warnings; it also counts
        // the word anywhere in the output, such as in a path.
        EXPECT_EQ(c.warnings.size(), TestSupport::Occurrences(run.output, "warning")) << run.output;
    }
}

// A package made without --family installs on the device scripts/run.sh makes: an M2 with the
// factory's defaults.
TEST_F(PackageBuilderCli, TheDefaultFamilyIsTheSimulatedDevicesOwn)
{
    // The package is made without --family, so the header carries the default family.
    MakeSources();
    MakeFolder("/mnt/stick");
    // Without --family, the header carries the default family.
    Run create = Ov1pack({"create", "-o", Host("/mnt/stick/first.ov1"), "--file", "17:1:0:" + Host("/src/image.bin")});
    ASSERT_EQ(0, create.status) << create.output;
    Boot::InstallPackage package("");
    const Boot::InstallPackageHeader& header = package.Load("/mnt/stick/first.ov1");

    // The bootloader's start-up runs the device as an M2; its factory identity is the default one.
    TestSupport::ScopedEnvironment m2("DEVICEFAMILY", "M2");
    // The simulated hardware is installed and the manager is reset, so the family is read under M2
    // and not from an earlier test.
    Platform::InstallCoreHardware();
    CoreSystem::Hardware::Manager::ResetForTest();
    // The family the simulated M2 reports with its factory identity.
    const int deviceFamily = CoreSystem::Hardware::Manager::GetHardwareFamily();
    EXPECT_EQ(deviceFamily, header.hardwareFamily);
    // The summary line ends with the family number and a newline, so a family of 3 cannot match
    // one of 30.
    EXPECT_NE(std::string::npos, create.output.find("for hardware family " + std::to_string(deviceFamily) + "\n"))
        << create.output;
    // The manager is reset again before the M2 environment ends with the scope.
    CoreSystem::Hardware::Manager::ResetForTest();
}

// info names each component whose data fails its check, and why.
TEST_F(PackageBuilderCli, InfoNamesTheComponentWhoseDataFails)
{
    // Three components: a small file, the 20000-byte image in the middle, and the same small file
    // again last.
    MakeSources();
    WriteFile("/src/small.bin", "small component");
    const std::string out = Host("/p.ov1");
    Run create = Ov1pack({"create", "-o", out, "--file", "7:1:0:" + Host("/src/small.bin"), "--file",
                          "9:1:0:" + Host("/src/image.bin"), "--file", "1:1:0:" + Host("/src/small.bin")});
    ASSERT_EQ(0, create.status) << create.output;
    Boot::InstallPackage package("");
    package.Load("/p.ov1");
    ASSERT_EQ(3u, package.Entries().size());
    // The entries are copied so their offsets and sizes remain valid when the package file is
    // rewritten below.
    const Boot::InstallPackageEntry middle = package.Entries()[1];
    const Boot::InstallPackageEntry last = package.Entries()[2];
    const std::string good = ReadFile("/p.ov1");
    // The last component ends the file, so cutting 3 bytes from the end falls inside its data.
    ASSERT_EQ(last.offset + last.size, good.size());  // the last component ends the file

    // said holds the texts info must print for the one damaged component.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> said;
    } cases[] = {
        {"a byte of the middle one changed",
         [&] {
             // One bit is flipped 100 bytes into the middle component's data, well inside its
             // 20000 bytes.
             std::string bytes = good;
             bytes[middle.offset + 100] ^= 0x01;
             return bytes;
         }(),
         {"    component 1 (type 9): CRC-32 of its data is 0x", ", its entry says 0x"}},
        {"the file cut inside the last one",
         good.substr(0, good.size() - 3),
         {"    component 2 (type 1): short file: its data runs to byte " + std::to_string(good.size()) +
          ", the file has " + std::to_string(good.size() - 3) + " bytes"}},
    };
    for (const Case& c : cases) {
        // The package is rewritten in place with the damaged bytes; the same path is passed to
        // info.
        WriteFile("/p.ov1", c.bytes);
        Run info = Ov1pack({"info", out});
        // A failed check exits 1, not 2: the command line itself was valid.
        EXPECT_EQ(1, info.status) << c.name;
        // The signature must still pass with the data damaged, so the signature check and the data
        // check are separate.
        EXPECT_NE(std::string::npos, info.output.find("signature        pass")) << c.name << "\n" << info.output;
        EXPECT_NE(std::string::npos, info.output.find("component data   FAIL\n")) << c.name << "\n" << info.output;
        for (const std::string& text : c.said) {
            EXPECT_NE(std::string::npos, info.output.find(text)) << c.name << ": " << text << "\n" << info.output;
        }
        // Only the failing component is named.
        EXPECT_EQ(1u, TestSupport::Occurrences(info.output, "    component ")) << c.name << "\n" << info.output;
    }
}

// A package written inside a folder it packs would hold itself (or its last version).
TEST_F(PackageBuilderCli, RefusesToPackItsOwnOutput)
{
    // /selfin holds app/me.ov1 left by an earlier run, which must survive the refusal unchanged.
    WriteFile("/selfin/app/bin/hello", "hello");
    WriteFile("/selfin/app/me.ov1", "the package of an earlier run");
    // /selfin-link is a symbolic link to /selfin, so an output path through the link is inside the
    // folder too.
    ASSERT_EQ(0, ::symlink(Host("/selfin").c_str(), Host("/selfin-link").c_str()));
    // In order: an existing file inside, a new file at the folder's top, a path through the link,
    // and a path whose ".." steps lead back to /selfin/y.ov1.
    const std::vector<std::string> outputs{Host("/selfin/app/me.ov1"), Host("/selfin/new.ov1"),
                                           Host("/selfin-link/app/new.ov1"), Host("/selfin/app/../x/../y.ov1")};
    for (const std::string& output : outputs) {
        // Each output path is packed against the real folder name /selfin.
        Run run = Ov1pack({"create", "-o", output, "--folder", "4:1:0:" + Host("/selfin")});
        EXPECT_EQ(2, run.status) << output << "\n" << run.output;
        // The message names the packed folder as given, not the output's path form.
        EXPECT_NE(std::string::npos, run.output.find("inside the folder " + Host("/selfin") + " that it packs"))
            << run.output;
    }
    // The earlier package inside the folder is neither rewritten nor truncated.
    EXPECT_EQ("the package of an earlier run", ReadFile("/selfin/app/me.ov1"));
    EXPECT_FALSE(std::filesystem::exists(Host("/selfin/new.ov1")));
    // The link form would have written here, at /selfin/app/new.ov1.
    EXPECT_FALSE(std::filesystem::exists(Host("/selfin/app/new.ov1")));
    // /selfin/app/../x/../y.ov1 names /selfin/y.ov1.
    EXPECT_FALSE(std::filesystem::exists(Host("/selfin/y.ov1")));

    // Beside the folder is fine.
    Run beside = Ov1pack({"create", "-o", Host("/me.ov1"), "--folder", "4:1:0:" + Host("/selfin")});
    // An output beside the folder, not under it, is accepted.
    EXPECT_EQ(0, beside.status) << beside.output;
}

// Combinations the device cannot install are refused, each with why; the rest are taken.
TEST_F(PackageBuilderCli, RefusesComponentsTheDeviceCannotInstall)
{
    MakeSources();
    // A tar.gz and a plain tar holding app/bin/hello, made as archives from outside, not by
    // ov1pack.
    WriteFile("/src/tree.tar.gz", TestSupport::BuildTarGz({TestSupport::File("app/bin/hello", "hello")}));
    WriteFile("/src/tree.tar", TestSupport::BuildTar({TestSupport::File("app/bin/hello", "hello")}));
    // A gzip stream of plain text: it is compressed but holds no tar, so type 4 must still refuse
    // it.
    WriteFile("/src/text.gz", TestSupport::GzipMember(TestSupport::CompressibleText(5000)));
    const std::string tree = Host("/src/tree");
    const std::string image = Host("/src/image.bin");
    // refusal is the message expected after "ov1pack: "; empty means the pair is taken.
    struct Case {
        std::string component;  // the option and its value
        std::string refusal;    // empty: taken
    } cases[] = {
        {"--folder=4:1:2:" + tree, "component type 4 takes data type 0 or 1 (a full update): the device refuses "
                                   "data type 2"},
        {"--folder=15:1:7:" + tree, "component type 15 takes data type 0 or 1"},
        {"--file=4:1:0:" + image, "component type 4 takes a tar archive (give a folder with --folder DIR, which "
                                  "ov1pack packs as tar.gz); the device's extraction of " + image +
                                      " stops: Unrecognized archive format"},
        {"--file=3:1:0:" + image, "component type 3 takes a tar archive"},
        {"--folder=7:1:0:" + tree, "component type 7 takes a file (--file)"},
        {"--folder=2:1:0:" + tree, "component type 2 takes a file (--file)"},
        {"--folder=4:1:1:" + tree, ""},
        {"--file=4:1:0:" + Host("/src/tree.tar.gz"), ""},  // an archive made elsewhere
        {"--file=4:1:0:" + Host("/src/tree.tar"), ""},     // not compressed: the device reads it as it is
        {"--file=4:1:0:" + Host("/src/text.gz"), "component type 4 takes a tar archive"},  // gzip, but no tar inside
        {"--file=7:1:9:" + image, ""},                      // the PIC installer reads no data type
        {"--file=1:1:5:" + image, ""},                      // nor do the pre- and post-install steps
        {"--folder=12:1:0:" + tree, ""},
        {"--file=99:1:3:" + image, ""},  // warned of: not installed at all
    };
    for (const Case& c : cases) {
        const std::string out = Host("/out.ov1");
        std::filesystem::remove(out);
        // The components are given in the joined "--file=..." and "--folder=..." forms, one per
        // run.
        Run run = Ov1pack({"create", "-o", out, c.component});
        if (c.refusal.empty()) {
            EXPECT_EQ(0, run.status) << c.component << "\n" << run.output;
            // Taken pairs must pass the device's component checks.
            EXPECT_TRUE(RunChecks("/out.ov1", "").components) << c.component;
        } else {
            EXPECT_EQ(2, run.status) << c.component << "\n" << run.output;
            EXPECT_NE(std::string::npos, run.output.find("ov1pack: " + c.refusal)) << run.output;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.component;
        }
    }
}

// A tree component's folder is unpacked as it stands: its installer finds its files only when
// the folder holds what the installer table says.
TEST_F(PackageBuilderCli, WarnsOfAFolderItsInstallerDoesNotExpect)
{
    // /appfolder holds bin/ directly, not app/bin/, so it is the wrong layout for type 4.
    WriteFile("/appfolder/bin/hello", "hello");   // the app folder itself, not the folder above it
    // /above holds app/ and os/, right for type 4 but wrong for type 3, which expects the os/
    // folder itself.
    WriteFile("/above/app/bin/hello", "hello");
    WriteFile("/above/os/bin/tool", "tool");
    WriteFile("/osfolder/bin/tool", "tool");
    WriteFile("/conf/config/current/settings", "s");
    WriteFile("/maps/map/MapsEngine/engine", "e");
    WriteFile("/custom/install.sh", "#!/bin/sh\n");
    struct Case {
        std::string component;
        std::vector<std::string> warnings;  // all of them
    } cases[] = {
        {"4:1:0:" + Host("/appfolder"),
         {"component 0 (type 4): the folder " + Host("/appfolder") + " holds no app/: type 4 unpacks the folder's "
          "contents into /fs/etfs/, so its bin/ installs as /fs/etfs/bin/; give the folder that holds app/"}},
        {"3:1:0:" + Host("/above"),
         {"component 0 (type 3): the folder " + Host("/above") + " holds os/: type 3 unpacks the folder's contents "
          "into /fs/etfs/os/, so this installs as /fs/etfs/os/os/...; give the os/ folder itself"}},
        {"5:1:0:" + Host("/appfolder"), {"holds no config/"}},
        {"11:1:0:" + Host("/conf"), {"holds no map/MapsEngine/"}},
        {"15:1:0:" + Host("/appfolder"), {"holds no install.sh: type 15 unpacks the folder's contents into "
                                          "/fs/etfs/temp/"}},
        {"4:1:0:" + Host("/above"), {}},
        {"3:1:0:" + Host("/osfolder"), {}},
        {"5:1:0:" + Host("/conf"), {}},
        {"11:1:0:" + Host("/maps"), {}},
        {"15:1:0:" + Host("/custom"), {}},
    };
    // Each case runs with one --folder component, always number 0 in the messages.
    for (const Case& c : cases) {
        // The same output is reused for each case, without removing it first.
        Run run = Ov1pack({"create", "--force", "-o", Host("/out.ov1"), "--folder", c.component});
        EXPECT_EQ(0, run.status) << run.output;
        for (const std::string& warning : c.warnings) {
            EXPECT_NE(std::string::npos, run.output.find(warning)) << warning << "\n" << run.output;
        }
        // The count matches the list, so a right layout prints no warning at all.
        EXPECT_EQ(c.warnings.size(), TestSupport::Occurrences(run.output, "ov1pack: warning: ")) << run.output;
    }

    // The help shows the same layouts, from the same table.
    Run help = Ov1pack({"create", "--help"});
    // The help's layout lines must match the same table the warnings come from, including the
    // indentation and newlines.
    for (const char* text :
         {"  4   --folder, data type 0 or 1\n      application files; removes the app folder first\n"
          "      the folder's contents unpack into /fs/etfs/, so the folder must hold app/\n",
          "  7   --file, any data type\n      PIC microcontroller firmware", "  3: DIR/bin/tool", "installs as /fs/etfs/os/bin/tool",
          "  4: DIR/app/file", "installs as /fs/etfs/app/file", "  15: DIR/install.sh", "VERSION   the component's version word",
          "DATATYPE  0 or 1, both a full update"}) {
        EXPECT_NE(std::string::npos, help.output.find(text)) << text << "\n" << help.output;
    }
}

// The lock is compared with the build's lock part number, not the part number the device shows.
TEST_F(PackageBuilderCli, SaysWhatAPackageIsLockedTo)
{
    // The build's lock part number, which devices compare the lock with.
    MakeSources();
    const std::string buildLock = Boot::PackageSettings::LockPartNumber();
    Run help = Ov1pack({"create", "--help"});
    // The create help states the lock part number of this build.
    EXPECT_NE(std::string::npos, help.output.find("The lock part number of this build (-l): \"" + buildLock + "\""));
    EXPECT_NE(std::string::npos, help.output.find("not with the part number\n"));

    // -l with the build's own lock part number prints no warning.
    Run matching = Ov1pack({"create", "-o", Host("/a.ov1"), "-l", buildLock, "--file", "17:1:0:" + Host("/src/image.bin")});
    EXPECT_EQ(0, matching.status) << matching.output;
    EXPECT_NE(std::string::npos, matching.output.find("Locked to the part number \"" + buildLock + "\"\n"));
    EXPECT_EQ(std::string::npos, matching.output.find("warning")) << matching.output;

    // A lock the build does not use is still accepted, exiting 0, but with a warning naming both
    // part numbers.
    Run other = Ov1pack({"create", "-o", Host("/b.ov1"), "-l", "40100001", "--file", "17:1:0:" + Host("/src/image.bin")});
    EXPECT_EQ(0, other.status) << other.output;
    EXPECT_NE(std::string::npos, other.output.find("Locked to the part number \"40100001\""));
    EXPECT_NE(std::string::npos, other.output.find("ov1pack: warning: the package is locked to \"40100001\", but "
                                                   "devices of this build compare the lock with their lock part number "
                                                   "\"" + buildLock + "\""))
        << other.output;

    // Without --lock, info checks the lock against the build's lock part number, so a package
    // locked to another part number fails and info exits 1.
    Run info = Ov1pack({"info", Host("/b.ov1")});
    EXPECT_EQ(1, info.status);
    EXPECT_NE(std::string::npos, info.output.find("part-number lock FAIL against \"" + buildLock +
                                                  "\" (locked to \"40100001\")"))
        << info.output;
    // A package made without -l prints no "Locked to" line.
    Run plain = Ov1pack({"create", "-o", Host("/c.ov1"), "--file", "17:1:0:" + Host("/src/image.bin")});
    EXPECT_EQ(std::string::npos, plain.output.find("Locked to")) << plain.output;
}

TEST_F(PackageBuilderCli, SmallerCommandLineRules)
{
    MakeSources();
    // --version prints a line that starts with "ov1pack ".
    Run version = Ov1pack({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.output.find("ov1pack ")) << version.output;

    // "--" ends the options: a package whose name starts with a dash.
    ASSERT_EQ(0, Ov1pack({"create", "-o", Host("/-leading-dash.ov1"), "--file", "17:1:0:" + Host("/src/image.bin")})
                     .status);
    // The working folder is moved to Host("/") so that the relative name reaches the package, and
    // it is restored right after the two runs.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(Host("/"));
    // After "--" the name starting with a dash is a package; without it, the same word is read as
    // an unknown option.
    Run dash = Ov1pack({"info", "--", "-leading-dash.ov1"});
    Run asOption = Ov1pack({"info", "-leading-dash.ov1"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(0, dash.status) << dash.output;
    EXPECT_EQ(2, asOption.status) << asOption.output;
    EXPECT_NE(std::string::npos, asOption.output.find("unknown option \"-leading-dash.ov1\""));

    // Each case is appended to "create -o <x.ov1>"; said must appear somewhere in the output.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"-f", "-1", "--file", "17:1:0:" + Host("/src/image.bin")}, 2, "ov1pack: bad hardware family: \"-1\""},
        {{"--file", "7:1:0:" + Host("/src/missing.bin")}, 2,
         "ov1pack: cannot open " + Host("/src/missing.bin") + ": No such file or directory"},
        {{"--file", "7:1:0:" + Host("/src/tree")}, 2, "cannot open " + Host("/src/tree") + ": it is a folder"},
        {{"-p", "12", "--password-file", Host("/src/image.bin"), "--file", "17:1:0:" + Host("/src/image.bin")}, 2,
         "ov1pack: the password is given twice"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"create", "-o", Host("/x.ov1")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Run run = Ov1pack(args);
        EXPECT_EQ(c.status, run.status) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.said)) << c.said << "\n" << run.output;
    }
    // An output name without ".ov1" is still written, exit 0, but with a warning that the device
    // lists only packages named so.
    Run bin = Ov1pack({"create", "-o", Host("/x.bin"), "--file", "17:1:0:" + Host("/src/image.bin")});
    EXPECT_EQ(0, bin.status);
    EXPECT_NE(std::string::npos, bin.output.find("ov1pack: warning: " + Host("/x.bin") +
                                                 " does not hold \".ov1\" in its name: the device lists only packages named so"))
        << bin.output;
}

}  // namespace
}  // namespace PackageTests
