// The install driver: its checks in order, each with its status and last log line, the installed
// state it keeps, and the install log on the stick.

#include "tests/install/InstallTest.h"

#include "bootloader/install/InstallPackageHeader.h"
#include "bootloader/install/PackageSettings.h"
#include "tests/support/ArchiveBuilder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace InstallTests {
namespace {

using TestSupport::BuildTarGz;
using TestSupport::File;

// A state file left by an earlier install; no failing install may touch it.
const std::string kOldState = std::string(664, '\x11') + "old records";

class InstallFailureTest;

struct FailureCase {
    const char* name;
    int status;
    const char* lastLine;
    // Makes the package (or leaves a broken file) and the device; returns the package path.
    std::string (*prepare)(InstallFailureTest& test);
};

class InstallFailureTest : public InstallTest, public ::testing::WithParamInterface<FailureCase> {
public:
    using InstallTest::NewWriter;
    using InstallTest::SetIdentity;
    using InstallTest::WriteFile;

    std::string Write(const Ov1Pack::PackageWriter& writer) { return WritePackage(writer); }
    std::string Write(const std::vector<Component>& components) { return WritePackage(components); }

    // Flips one byte of the package file (offset from the end when negative).
    void Flip(const std::string& path, long offset)
    {
        std::fstream file(Host(path), std::ios::in | std::ios::out | std::ios::binary);
        std::ios::seekdir from = offset < 0 ? std::ios::end : std::ios::beg;
        file.seekg(offset, from);
        char byte = 0;
        file.read(&byte, 1);
        file.seekp(offset, from);
        byte = static_cast<char>(byte ^ 0x5A);
        file.write(&byte, 1);
    }
};

std::string TarWithOneFile() { return BuildTarGz({File("bin/tool", "tool")}); }

const FailureCase kFailures[] = {
    {"NotAPackage", 301, "Failed to load install package",
     [](InstallFailureTest& t) {
         t.WriteFile("/mnt/stick/test.ov1", "not a package");
         return std::string("/mnt/stick/test.ov1");
     }},
    {"MissingFile", 301, "Failed to load install package", [](InstallFailureTest&) { return std::string("/mnt/stick/none.ov1"); }},
    {"OtherHardwareFamily", 402, "Package has invalid Hardware Family",
     [](InstallFailureTest& t) {
         Ov1Pack::PackageWriter writer = t.NewWriter({{3, 1, 0, TarWithOneFile(), ""}}, 2);
         writer.SetPassword("1234");
         return t.Write(writer);
     }},
    {"NoPartNumber", 403, "No part number",
     [](InstallFailureTest& t) {
         t.SetIdentity(0, 123456);
         return t.Write(t.NewWriter({}));
     }},
    {"NoSerialNumber", 404, "No serial number",
     [](InstallFailureTest& t) {
         t.SetIdentity(40100001, 0);
         return t.Write(t.NewWriter({}));
     }},
    {"HeaderChangedAfterSigning", 301, "Invalid package signature",
     [](InstallFailureTest& t) {
         std::string path = t.Write(t.NewWriter({{3, 1, 0, TarWithOneFile(), ""}}));
         t.Flip(path, 300);  // a byte that is not interpreted, but signed
         return path;
     }},
    {"WrongPassword", 309, "Password rejected",
     [](InstallFailureTest& t) {
         Ov1Pack::PackageWriter writer = t.NewWriter({{3, 1, 0, TarWithOneFile(), ""}});
         writer.SetPassword("1234");
         writer.SetPartNumberLock("not the lock");
         t.ui.password = "4321";
         return t.Write(writer);
     }},
    {"OtherPartNumberLock", 303, "Part number does not match hardware",
     [](InstallFailureTest& t) {
         Ov1Pack::PackageWriter writer = t.NewWriter({{3, 1, 0, TarWithOneFile(), ""}});
         writer.SetPartNumberLock("0123456789");
         return t.Write(writer);
     }},
    {"ComponentDataChanged", 301, "Invalid component data",
     [](InstallFailureTest& t) {
         std::string path = t.Write(t.NewWriter({{3, 1, 0, TarWithOneFile(), ""}}));
         t.Flip(path, -1);
         return path;
     }},
    {"TypeTen", 307, "Install: Error: 307 Unrecognized Component Type: 10",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{1, 1, 0, "", ""}, {10, 1, 0, "x", ""}})); }},
    {"TypeAboveSeventeen", 307, "Install: Error: 307 Unrecognized Component Type: 18",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{18, 1, 0, "x", ""}})); }},
    {"NegativeType", 307, "Install: Error: 307 Unrecognized Component Type: -3",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{-3, 1, 0, "x", ""}})); }},
    {"TypeWithoutInstallerYet", 307, "Install: Error: 307 Unrecognized Component Type: 10",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{10, 1, 0, "x", ""}})); }},
    {"InstallerFails", 0, "Install Result: Component 3 status 0",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{3, 1, 2, TarWithOneFile(), ""}, {4, 1, 0, "", ""}})); }},
    {"ArchiveNotGzip", 304, "Install Result: Component 3 status 304",
     [](InstallFailureTest& t) { return t.Write(t.NewWriter({{3, 1, 0, "plain bytes, not an archive", ""}})); }},
};

TEST_P(InstallFailureTest, StopsWithItsStatusAndLeavesTheStateFile)
{
    WriteFile(kStatePath, kOldState);
    std::string path = GetParam().prepare(*this);

    EXPECT_EQ(Install(path), GetParam().status);
    EXPECT_EQ(LastLogLine(), GetParam().lastLine);
    EXPECT_EQ(ReadFile(kStatePath), kOldState);
    EXPECT_TRUE(Exists(path) || std::string(GetParam().name) == "MissingFile");
}

INSTANTIATE_TEST_SUITE_P(Statuses, InstallFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(InstallTest, AWrongFamilyIsRefusedBeforeThePasswordIsAsked)
{
    Ov1Pack::PackageWriter writer = NewWriter({}, 7);
    writer.SetPassword("1234");
    EXPECT_EQ(Install(WritePackage(writer)), 402);
    EXPECT_EQ(ui.inputs, 0);
}

TEST_F(InstallTest, ThePasswordComesBeforeTheLock)
{
    Ov1Pack::PackageWriter writer = NewWriter({});
    writer.SetPassword("1234");
    writer.SetPartNumberLock(Boot::PackageSettings::LockPartNumber());
    ui.password = "1234";
    EXPECT_EQ(Install(WritePackage(writer)), 1);
    EXPECT_EQ(ui.inputs, 1);
    std::vector<std::string> lines = LogLines();
    std::vector<std::string> expected = {"Loaded install package",
                                         "Hardware Family is compatible",
                                         "Part number exists",
                                         "Serial number exists",
                                         "Valid package signature",
                                         "Install package is password protected",
                                         "Password accepted",
                                         "Install package is part number locked",
                                         "Part number matches hardware",
                                         "Valid component data",
                                         "Installation successful"};
    EXPECT_EQ(lines, expected);
}

TEST_F(InstallTest, LogsEveryStepOfASuccessfulInstallInCrLfLines)
{
    std::string path = WritePackage({{1, 7, 0, "", ""}, {12, 8, 5, "ignored", ""}});
    EXPECT_EQ(Install(path), 1);
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"),
              "Loaded install package\r\n"
              "Hardware Family is compatible\r\n"
              "Part number exists\r\n"
              "Serial number exists\r\n"
              "Valid package signature\r\n"
              "Install package is not password protected\r\n"
              "Valid component data\r\n"
              "Install: Component Type: 1\r\n"
              "-- Begin PreInstall --\r\n"
              "PreInstall: Check /fs/etfs/ mount exists\r\n"
              "-- PreInstall Complete --\r\n"
              "Install Result: Component 1 status 1\r\n"
              "Install: Component Type: 12\r\n"
              "-- Begin PostInstall --\r\n"
              "-- PostInstall Complete --\r\n"
              "Install Result: Component 12 status 1\r\n"
              "Installation successful\r\n");
    // The package on the stick stays; a later program start truncates the log.
    EXPECT_TRUE(Exists(path));
    Manager();
    EXPECT_TRUE(Exists("/mnt/stick/install.log"));
}

// The installed-state file's bytes for a package and records: the package's header with the
// count replaced, the records, and the package's signature block.
std::string ExpectedState(const std::string& package, int entries, const std::vector<std::pair<int, int>>& records)
{
    std::string state = package.substr(0, 660);
    auto put = [&state](uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            state += static_cast<char>(word >> (8 * i));
        }
    };
    put(static_cast<uint32_t>(records.size()));
    for (const auto& record : records) {
        put(static_cast<uint32_t>(record.first));
        put(static_cast<uint32_t>(record.second));
        state += std::string(24, '\0');
    }
    state += package.substr(664 + 32 * static_cast<size_t>(entries), 128);
    return state;
}

TEST_F(InstallTest, TwoInstallsKeepTheRecordOfEveryTypeInstalledLast)
{
    std::string first = WritePackage({{3, 0x301, 0, BuildTarGz({File("a", "1")}), ""}, {4, 0x401, 0, BuildTarGz({}), ""}},
                                     "/mnt/stick/first.ov1");
    ASSERT_EQ(Install(first), 1);
    EXPECT_EQ(ReadFile(kStatePath), ExpectedState(ReadFile(first), 2, {{3, 0x301}, {4, 0x401}}));

    // The next start reads the state back; the second package adds to it.
    std::string second = WritePackage(
        {{5, 0x501, 0, BuildTarGz({File("config/c", "c")}), ""}, {4, 0x402, 0, BuildTarGz({}), ""}}, "/mnt/stick/second.ov1");
    ASSERT_EQ(Install(second), 1);
    EXPECT_EQ(ReadFile(kStatePath), ExpectedState(ReadFile(second), 2, {{3, 0x301}, {4, 0x402}, {5, 0x501}}));
    EXPECT_EQ(Manager().Package().Installed(), (std::map<int, int>{{3, 0x301}, {4, 0x402}, {5, 0x501}}));
}

TEST_F(InstallTest, TypesThisDeviceDoesNotInstallArePassedOver)
{
    std::string path = WritePackage({{3, 3, 0, BuildTarGz({File("a", "1")}), ""},
                                     {13, 13, 0, "data", ""},
                                     {14, 14, 0, "data", ""},
                                     {16, 16, 0, "data", ""},
                                     {12, 12, 0, "", ""}});
    ASSERT_EQ(Install(path), 1);
    EXPECT_EQ(Manager().Package().Installed(), (std::map<int, int>{{3, 3}, {12, 12}}));
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find("13"), std::string::npos) << line;
    }
    EXPECT_EQ(ReadFile(kStatePath), ExpectedState(ReadFile(path), 5, {{3, 3}, {12, 12}}));
}

TEST_F(InstallTest, AFailingComponentIsRecordedButStopsTheRest)
{
    std::string path = WritePackage({{1, 1, 0, "", ""}, {3, 3, 2, "", ""}, {12, 12, 0, "", ""}});
    EXPECT_EQ(Install(path), 0);
    EXPECT_EQ(Manager().Package().Installed(), (std::map<int, int>{{1, 1}, {3, 3}}));
    EXPECT_FALSE(Exists(kStatePath));
}

TEST_F(InstallTest, TheUpdatePackageOfTheBaseFolderGoesAfterASuccessfulInstall)
{
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/update.ov1");
    ASSERT_EQ(Install(path), 1);
    EXPECT_FALSE(Exists(path));

    // Not after a failed one.
    path = WritePackage({{10, 1, 0, "", ""}}, "/fs/etfs/update.ov1");
    EXPECT_EQ(Install(path), 307);
    EXPECT_TRUE(Exists(path));
}

TEST_F(InstallTest, TheUpdatePackageStaysWhenItsRecordCannotBeWritten)
{
    // Nothing can take the installed-state file's name: the record of this install is never in
    // place, so the install has not succeeded, says why, and the package stays for the next boot.
    MakeFolder(std::string(kStatePath) + "/in-the-way");
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/update.ov1");
    ASSERT_EQ(Install(path), 0);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(LastLogLine(), "Installed state not written to /fs/etfs/installed.ov1: Is a directory");
    for (const std::string& line : LogLines()) {
        EXPECT_NE(line, "Installation successful");
    }

    // With the way clear the record is written, and only then the package goes.
    std::filesystem::remove_all(Host(kStatePath));
    ASSERT_EQ(Install(path), 1);
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(kStatePath));
}

TEST_F(InstallTest, TheStateFileIsReplacedWholeNotRewrittenInPlace)
{
    // A second name for the old file shows whether its bytes were overwritten: a power cut in
    // the middle of an in-place write would leave it torn.
    WriteFile(kStatePath, kOldState);
    ASSERT_EQ(::link(Host(kStatePath).c_str(), Host("/fs/etfs/old-state").c_str()), 0);

    std::string path = WritePackage({{12, 9, 0, "", ""}});
    ASSERT_EQ(Install(path), 1);
    EXPECT_EQ(ReadFile("/fs/etfs/old-state"), kOldState);
    EXPECT_EQ(ReadFile(kStatePath), ExpectedState(ReadFile(path), 1, {{12, 9}}));
    EXPECT_FALSE(Exists("/fs/etfs/installed.ov1.new"));
}

TEST_F(InstallTest, TheStateFolderIsMadeWhenMissing)
{
    std::string path = WritePackage({{12, 9, 0, "", ""}});
    Manager();
    std::filesystem::remove_all(Host(kBase));
    ASSERT_EQ(Manager().InstallPackageFile(path), 1);
    EXPECT_EQ(ReadFile(kStatePath), ExpectedState(ReadFile(path), 1, {{12, 9}}));
}

TEST_F(InstallTest, AStickPutInAfterStartUpGetsTheLog)
{
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/package.ov1");
    std::filesystem::remove_all(Host("/mnt/stick"));
    Manager();  // program start without a stick: the log cannot be opened
    EXPECT_TRUE(Manager().Log().IsFailed() || !Manager().Log().IsOpen());

    MakeFolder("/mnt/stick");
    WriteFile("/mnt/stick/install.log", "a log of another device\r\n");
    ASSERT_EQ(Manager().InstallPackageFile(path), 1);
    EXPECT_EQ(LogLines().front(), "Loaded install package");
    EXPECT_EQ(LastLogLine(), "Installation successful");

    // A second install in the same run goes on with the same log.
    ASSERT_EQ(Manager().InstallPackageFile(path), 1);
    EXPECT_EQ(LogLines().size(), 2 * 12u);
}

TEST_F(InstallTest, WithoutAStickTheInstallRunsAndLogsNothing)
{
    std::filesystem::remove_all(Host("/mnt/stick"));
    std::string path = WritePackage({{12, 1, 0, "", ""}}, "/fs/etfs/package.ov1");
    EXPECT_EQ(Install(path), 1);
    EXPECT_FALSE(Exists("/mnt/stick/install.log"));
}

TEST_F(InstallTest, ProgressRunsFromVerificationThroughEveryComponent)
{
    // Two components of equal size: the second starts at 50 percent. The builder packs the folder
    // without padding, so the extraction reads the component to its last byte.
    WriteFile("/.host/tree/a", RandomBytes(20000, 1));
    std::string path = WritePackage({{1, 1, 0, "", "/.host/tree"}, {3, 1, 0, "", "/.host/tree"}});
    ASSERT_EQ(Install(path), 1);
    ASSERT_FALSE(ui.reports.empty());
    EXPECT_EQ(ui.reports.front(), std::make_pair(0, std::string("Verifying install package...")));
    EXPECT_NE(std::find(ui.reports.begin(), ui.reports.end(), std::make_pair(0, std::string("Begin PreInstall"))),
              ui.reports.end());
    EXPECT_NE(std::find(ui.reports.begin(), ui.reports.end(), std::make_pair(50, std::string("Begin OS Update"))),
              ui.reports.end());
    int last = 0;
    for (const auto& report : ui.reports) {
        if (report.second == "Updating OS...") {
            EXPECT_GT(report.first, 50);
            EXPECT_LE(report.first, 100);
            EXPECT_GE(report.first, last);
            last = report.first;
        }
    }
    EXPECT_GE(last, 99);
}

TEST_F(InstallTest, ProgressEndsAt100WhenComponentsArePassedOver)
{
    // Components of the types passed over take no part of the bar: the components installed
    // fill it. The OS tree is read in many blocks, so the end also shows when the last block
    // adds less than half a point.
    WriteFile("/.host/tree/a", RandomBytes(300000, 2));
    std::string path = WritePackage({{13, 13, 0, RandomBytes(200000, 3), ""},
                                     {3, 1, 0, "", "/.host/tree"},
                                     {14, 14, 0, RandomBytes(100000, 4), ""},
                                     {12, 1, 0, "", ""}});
    ASSERT_EQ(Install(path), 1);
    int last = -1;
    for (const auto& report : ui.reports) {
        if (report.second == "Updating OS...") {
            EXPECT_LE(report.first, 100);
            EXPECT_GE(report.first, last);
            last = report.first;
        }
    }
    EXPECT_EQ(last, 100);
    ASSERT_FALSE(ui.reports.empty());
    EXPECT_EQ(ui.reports.back().first, 100);
}

}  // namespace
}  // namespace InstallTests
