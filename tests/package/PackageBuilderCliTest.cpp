// The package builder program, ov1pack.

#include "PackageFixture.h"
#include "PackageTestSupport.h"

#include "CoreSystem/ArchiveManager.h"
#include "CoreSystem/Utilities.h"
#include "support/HostProgram.h"

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <vector>

namespace PackageTests {
namespace {

class PackageBuilderCli : public PackageFixture {
protected:
    struct Run {
        int status;
        std::string output;  // standard output and standard error together
    };

    Run Ov1pack(const std::vector<std::string>& args)
    {
        const std::string outputPath = Host("/ov1pack-output.txt");
        std::vector<std::string> words{OV1PACK_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        Run run{TestSupport::RunHostProgram(words, outputPath), ""};
        run.output = ReadHostFile(outputPath);
        return run;
    }

    void MakeSources()
    {
        MakeFolder("/src/tree/etc");
        WriteFile("/src/tree/etc/app.conf", "conf");
        WriteFile("/src/tree/run.sh", "#!/bin/sh\n");
        WriteFile("/src/image.bin", RandomBytes(20000, 61));
    }
};

TEST_F(PackageBuilderCli, HelpAndUsageErrors)
{
    Run help = Ov1pack({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.output.find("Usage: ov1pack create -o FILE"));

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
    for (const Case& c : cases) {
        Run run = Ov1pack(c.args);
        EXPECT_EQ(2, run.status) << c.message;
        EXPECT_NE(std::string::npos, run.output.find(std::string("ov1pack: ") + c.message)) << run.output;
    }
}

TEST_F(PackageBuilderCli, FailuresLeaveNoPackageBehind)
{
    MakeSources();
    const std::string out = Host("/out/p.ov1");
    MakeFolder("/out");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--folder", "3:1:1:" + Host("/src/none")}, "not a folder: "},
        {{"--file", "3:1:1:" + Host("/src/none.bin")}, "cannot open "},
        {{"--password", std::string(118, 'p'), "--file", "3:1:1:" + Host("/src/image.bin")}, "cannot encrypt 118 bytes"},
        {{"--key", Host("/src/image.bin")}, "the package key is not a PEM text"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"create", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Run run = Ov1pack(args);
        EXPECT_EQ(1, run.status) << c.message;
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
    }
}

TEST_F(PackageBuilderCli, PackagesItMakesPassEveryCheckAndInfoSaysSo)
{
    MakeSources();
    WriteFile("/src/password.txt", "open sesame\nignored line\n");
    const std::string out = Host("/mnt/stick/update.ov1");
    MakeFolder("/mnt/stick");
    Run create = Ov1pack({"create", "-o", out, "--family", "3", "--flags=0x10", "--password-file",
                          Host("/src/password.txt"), "--lock", Boot::PackageSettings::LockPartNumber(), "--folder",
                          "4:0x00020001:1:" + Host("/src/tree"), "--file", "7:-2:0:" + Host("/src/image.bin")});
    ASSERT_EQ(0, create.status) << create.output;

    Checks checks = RunChecks("/mnt/stick/update.ov1", "open sesame");
    EXPECT_TRUE(checks.loaded && checks.signature && checks.components && checks.password && checks.lock);
    Boot::InstallPackage package("");
    const Boot::InstallPackageHeader& header = package.Load("/mnt/stick/update.ov1");
    EXPECT_EQ(3, header.hardwareFamily);
    EXPECT_EQ(0x16u, header.flags);
    ASSERT_EQ(2u, package.Entries().size());
    EXPECT_EQ(0x00020001, package.Entries()[0].version);
    EXPECT_EQ(-2, package.Entries()[1].version);

    Run info = Ov1pack({"info", out, "--password", "open sesame"});
    EXPECT_EQ(0, info.status) << info.output;
    for (const char* line : {"hardware family  3", "flags            0x00000016 password-protected part-number-locked",
                             "components       2", "signature        pass", "component data   pass",
                             "password         pass", "part-number lock pass"}) {
        EXPECT_NE(std::string::npos, info.output.find(line)) << line << "\n" << info.output;
    }

    // Without the password it is never shown; a wrong one, another lock or another key fail.
    Run noPassword = Ov1pack({"info", out});
    EXPECT_EQ(0, noPassword.status);
    EXPECT_EQ(std::string::npos, noPassword.output.find("open sesame"));
    EXPECT_NE(std::string::npos, noPassword.output.find("block opens under the key"));
    Run wrong = Ov1pack({"info", out, "--password", "open", "--lock", "OTHER00001"});
    EXPECT_EQ(1, wrong.status);
    EXPECT_NE(std::string::npos, wrong.output.find("password         FAIL"));
    EXPECT_NE(std::string::npos, wrong.output.find("part-number lock FAIL"));
    WriteFile("/src/other.pem", OtherKeyText());
    Run missing = Ov1pack({"info", Host("/mnt/stick/none.ov1")});
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.output.find("ov1pack: cannot read " + Host("/mnt/stick/none.ov1")));
    Run otherKey = Ov1pack({"info", out, "--key", Host("/src/other.pem")});
    EXPECT_EQ(1, otherKey.status);
    EXPECT_NE(std::string::npos, otherKey.output.find("signature        FAIL"));
    EXPECT_NE(std::string::npos, otherKey.output.find("component data   pass"));
}

TEST_F(PackageBuilderCli, FoldersWithNamesOutsideASCIIArePacked)
{
    MakeFolder("/src/tree/Grüße");
    WriteFile("/src/tree/Grüße/café.txt", "crème");
    WriteFile("/src/tree/日本", "j");
    const std::string out = Host("/names.ov1");
    Run create = Ov1pack({"create", "-o", out, "--folder", "4:1:0:" + Host("/src/tree")});
    ASSERT_EQ(0, create.status) << create.output;

    // The component unpacks to the same names.
    Boot::InstallPackage package("");
    package.Load("/names.ov1");
    ASSERT_EQ(1u, package.Entries().size());
    std::ifstream* stream = nullptr;
    Boot::InstallPackageEntry entry;
    ASSERT_TRUE(package.GetComponent(0, stream, entry));
    ASSERT_TRUE(CoreSystem::Utilities::UseUtf8CharacterType());
    CoreSystem::ArchiveManager archive(*stream, entry.offset, entry.size);
    archive.Extract(false, "/out/", nullptr, nullptr, nullptr, nullptr);
    std::setlocale(LC_CTYPE, "C");
    EXPECT_TRUE(archive.Succeeded());
    EXPECT_EQ("crème", ReadFile("/out/Grüße/café.txt"));
    EXPECT_EQ("j", ReadFile("/out/日本"));
}

TEST_F(PackageBuilderCli, ThePublicKeyAloneIsEnoughToMakeAPackage)
{
    MakeSources();
    WriteFile("/src/public.pem", PublicKeyText(Boot::PackageSettings::PackageKey()));
    const std::string out = Host("/p.ov1");
    Run create = Ov1pack({"create", "-o", out, "--key", Host("/src/public.pem"), "--password", "pw", "--file",
                          "7:1:0:" + Host("/src/image.bin")});
    ASSERT_EQ(0, create.status) << create.output;
    Checks checks = RunChecks("/p.ov1", "pw");
    EXPECT_TRUE(checks.signature && checks.components && checks.password);

    // info needs the private key.
    Run info = Ov1pack({"info", out, "--key", Host("/src/public.pem")});
    EXPECT_EQ(1, info.status);
    EXPECT_NE(std::string::npos, info.output.find("not a PEM text of an unencrypted RSA private key"));
}

}  // namespace
}  // namespace PackageTests
