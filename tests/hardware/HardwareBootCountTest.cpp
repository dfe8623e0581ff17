// The boot counter in "bootCount.bin" of the base folder, and the check that the flash file
// system can be written.

#include "tests/hardware/HardwareTest.h"

#include "platform/Clock.h"
#include "tests/support/FileFaultPlan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <iterator>

namespace HardwareTests {
namespace {

using CoreSystem::Hardware::Manager;

// The count file under the default base folder; FollowsTheBaseFolder shows that AUTOLOADPATH moves
// it elsewhere.
const char* const kCountFile = "/fs/etfs/bootCount.bin";

// Builds the file's raw bytes from small ints, each cut to one char, so a count reads as a
// little-endian word: Bytes({8, 0, 0, 0}) is 8.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// One counter case: whether the file exists first, its bytes then, the count read after one
// increment, and the four bytes the file must then hold.
struct CountCase {
    const char* name;
    bool file;
    std::string before;
    int count;
    std::string after;
};

class HardwareBootCountTest : public HardwareTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(HardwareBootCountTest, AddsOneToTheStoredCount)
{
    const CountCase& c = GetParam();
    MakeFolder("/fs/etfs");
    if (c.file) {
        WriteFile(kCountFile, c.before);
    }
    Manager::IncrementBootCount();
    EXPECT_EQ(Manager::ReadBootCount(), c.count);
    EXPECT_EQ(ReadFile(kCountFile), c.after);
    EXPECT_FALSE(Exists("/fs/etfs/bootCount.bin.new"));
}

// ShortFile holds only two bytes, {5, 1}, which read as 0x0105; adding one gives 0x106, and the
// file is written back at its full four bytes, {6, 1, 0, 0}. Carry checks that 0xFFFF plus one
// carries into the third byte.
INSTANTIATE_TEST_SUITE_P(
    Files, HardwareBootCountTest,
    ::testing::Values(CountCase{"NoFile", false, "", 1, Bytes({1, 0, 0, 0})},
                      CountCase{"Seven", true, Bytes({7, 0, 0, 0}), 8, Bytes({8, 0, 0, 0})},
                      CountCase{"Zero", true, Bytes({0, 0, 0, 0}), 1, Bytes({1, 0, 0, 0})},
                      CountCase{"ShortFile", true, Bytes({5, 1}), 0x106, Bytes({6, 1, 0, 0})},
                      CountCase{"Carry", true, Bytes({0xFF, 0xFF, 0, 0}), 0x10000, Bytes({0, 0, 1, 0})}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

class HardwareBootCountFileTest : public HardwareTest {};

TEST_F(HardwareBootCountFileTest, IsReadAgainWhileItHoldsZero)
{
    MakeFolder("/fs/etfs");
    WriteFile(kCountFile, Bytes({0, 0, 0, 0}));
    EXPECT_EQ(Manager::ReadBootCount(), 0);
    WriteFile(kCountFile, Bytes({5, 0, 0, 0}));
    EXPECT_EQ(Manager::ReadBootCount(), 5);
    WriteFile(kCountFile, Bytes({9, 0, 0, 0}));
    EXPECT_EQ(Manager::ReadBootCount(), 5);
}

TEST_F(HardwareBootCountFileTest, AFailedWriteKeepsTheOldCount)
{
    MakeFolder("/fs/etfs");
    WriteFile(kCountFile, Bytes({7, 0, 0, 0}));
    {
        // The new count cannot be written: no file may grow, as on a full flash.
        TestSupport::ScopedFileSizeLimit full(0);
        Manager::IncrementBootCount();
    }
    EXPECT_EQ(Manager::ReadBootCount(), 7);
    EXPECT_EQ(ReadFile(kCountFile), Bytes({7, 0, 0, 0}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("/fs/etfs")), {}), 1);
}

TEST_F(HardwareBootCountFileTest, ALinkAtTheOldScratchNameIsNotWrittenThrough)
{
    MakeFolder("/fs/etfs");
    WriteFile(kCountFile, Bytes({7, 0, 0, 0}));
    WriteFile("/fs/etfs/config/keep.txt", "precious");
    ASSERT_EQ(::symlink(Host("/fs/etfs/config/keep.txt").c_str(), Host("/fs/etfs/bootCount.bin.new").c_str()), 0);

    Manager::IncrementBootCount();
    EXPECT_EQ(Manager::ReadBootCount(), 8);
    EXPECT_EQ(ReadFile(kCountFile), Bytes({8, 0, 0, 0}));
    EXPECT_EQ(ReadFile("/fs/etfs/config/keep.txt"), "precious");
    EXPECT_EQ(std::filesystem::symlink_status(Host(kCountFile)).type(), std::filesystem::file_type::regular);
}

TEST_F(HardwareBootCountFileTest, ALeftOverOfAnInterruptedWriteDoesNotCount)
{
    MakeFolder("/fs/etfs");
    WriteFile(kCountFile, Bytes({7, 0, 0, 0}));
    WriteFile("/fs/etfs/bootCount.bin.new", Bytes({0x63}));

    EXPECT_EQ(Manager::ReadBootCount(), 7);
    Manager::IncrementBootCount();
    EXPECT_EQ(ReadFile(kCountFile), Bytes({8, 0, 0, 0}));
    EXPECT_FALSE(Exists("/fs/etfs/bootCount.bin.new"));
}

TEST_F(HardwareBootCountFileTest, AnUnwritableBaseFolderLeavesTheCounter)
{
    // No base folder at all.
    Manager::IncrementBootCount();
    EXPECT_EQ(Manager::ReadBootCount(), 0);
    EXPECT_FALSE(Exists(kCountFile));
}

TEST_F(HardwareBootCountFileTest, FollowsTheBaseFolder)
{
    TestSupport::ScopedEnvironment base("AUTOLOADPATH", "/data/base/");
    MakeFolder("/data/base");
    Manager::IncrementBootCount();
    Manager::IncrementBootCount();
    EXPECT_EQ(ReadFile("/data/base/bootCount.bin"), Bytes({2, 0, 0, 0}));
}

// The count moves on only once its new file is on the flash under its name: a failed sync of
// the folder after the rename, or of the file after it, leaves the count where it was (the next
// boot writes the same number again).
TEST_F(HardwareBootCountFileTest, ACountWhoseSyncFailsIsNotCounted)
{
    using Operation = Platform::FileFaults::Operation;
    struct Case {
        Operation operation;
        const char* path;
        // Zero-based index among the operations that match both kind and path; index 1 on the
        // count file skips the fresh file's own first sync.
        size_t failAt;  // among the matching operations
    };
    const Case cases[] = {
        {Operation::SyncFolder, "/fs/etfs", 0},
        {Operation::SyncFile, "/fs/etfs/bootCount.bin", 1},  // after the fresh file's own sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Platform::FileFaults::Name(c.operation));
        // Clears the count that an earlier read kept, so each case reads the file anew.
        Manager::ResetForTest();
        MakeFolder("/fs/etfs");
        WriteFile(kCountFile, Bytes({7, 0, 0, 0}));
        std::string output;
        {
            TestSupport::FileFaultPlan plan;
            plan.OnlyMatching(c.operation, c.path);
            plan.FailAt(c.failAt, EIO, false);
            TestSupport::StdoutCapture captured;
            Manager::IncrementBootCount();
            output = captured.Text();
            // Exactly one fault fired, so the case really went through the failing path.
            EXPECT_EQ(plan.Failed(), 1u);
        }
        EXPECT_EQ(Manager::ReadBootCount(), 7);
        // The message carries the number that was not stored (8) and the error's strerror text.
        EXPECT_NE(output.find("HardwareManager: boot count 8 not stored: Input/output error"), std::string::npos)
            << output;
    }
}

TEST_F(HardwareBootCountFileTest, BootIdIsTheCountAndTheCycleCount)
{
    MakeFolder("/fs/etfs");
    WriteFile(kCountFile, Bytes({42, 0, 0, 0}));
    Platform::Clock::SetVirtualNow(std::chrono::nanoseconds(0xABCDEF0123ull));
    EXPECT_EQ(Manager::GetBootId(), "0000002A000000ABCDEF0123");
}

// baseFolder and startScript set up the flash; testFileBlocked puts a folder at the test file's
// name; formatted is what IsFormatted must answer.
struct FormatCase {
    const char* name;
    bool baseFolder;
    bool startScript;
    bool testFileBlocked;  // a folder stands where the test file would be written
    bool formatted;
};

class HardwareFormatTest : public HardwareTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(HardwareFormatTest, WritesAndRemovesATestFile)
{
    const FormatCase& c = GetParam();
    if (c.baseFolder) {
        MakeFolder("/fs/etfs");
    }
    if (c.startScript) {
        WriteFile("/fs/etfs/app/start.sh", "#!/bin/sh\n");
    }
    if (c.testFileBlocked) {
        MakeFolder("/fs/etfs/formatted");
    }
    // The wait is measured on the platform clock, so the 3 s window can be checked within narrow
    // bounds.
    auto start = Platform::Clock::Monotonic();

    EXPECT_EQ(Manager::IsFormatted(), c.formatted);
    // The test file is always removed, so "formatted" exists afterwards only where the blocking
    // folder was put.
    EXPECT_EQ(Exists("/fs/etfs/formatted"), c.testFileBlocked);
    // A missing base folder is waited for 3 s; a present one not at all.
    auto waited = Platform::Clock::Monotonic() - start;
    if (c.baseFolder) {
        EXPECT_LT(waited, std::chrono::milliseconds(100));
    } else {
        EXPECT_GE(waited, std::chrono::milliseconds(3000));
        EXPECT_LT(waited, std::chrono::milliseconds(3200));
    }
}

// A start script alone counts as formatted even when the test file is blocked; without one, a test
// file that cannot be made means not formatted; with no base folder, the answer is false after the
// 3 s wait.
INSTANTIATE_TEST_SUITE_P(Devices, HardwareFormatTest,
                         ::testing::Values(FormatCase{"InstalledSoftwareNeedsNoWrite", true, true, true, true},
                                           FormatCase{"EmptyWritableFolder", true, false, false, true},
                                           FormatCase{"TestFileCannotBeCreated", true, false, true, false},
                                           FormatCase{"NoBaseFolder", false, false, false, false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(HardwareBootCountFileTest, FormatCheckWaitsForALateBaseFolder)
{
    std::string folder = Host("/fs/etfs");
    Platform::Clock::After(std::chrono::milliseconds(1200), [folder] { std::filesystem::create_directories(folder); });
    EXPECT_TRUE(Manager::IsFormatted());
    EXPECT_FALSE(Exists("/fs/etfs/formatted"));
}

// A test file that cannot be made tells a flash that is not formatted from one that is full or
// failing: only the first is formatted, since a format wipes everything the second holds.
TEST_F(HardwareBootCountFileTest, AFullOrFailingFlashIsNotTakenForAnUnformattedOne)
{
    using State = Manager::FlashState;
    struct Case {
        int error;
        State state;
    };
    // ENOSPC, EIO, EDQUOT and ENFILE mean full or failing and report their error; EROFS, ENOENT
    // and EACCES mean not formatted and report 0; no error means usable.
    const Case cases[] = {
        {ENOSPC, State::FullOrFailing}, {EIO, State::FullOrFailing},  {EDQUOT, State::FullOrFailing},
        {ENFILE, State::FullOrFailing}, {EROFS, State::NotFormatted}, {ENOENT, State::NotFormatted},
        {EACCES, State::NotFormatted},  {0, State::Usable},
    };
    MakeFolder("/fs/etfs");
    WriteFile("/fs/etfs/installed.ov1", "state");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        TestSupport::FileFaultPlan plan;
        plan.OnlyMatching(Platform::FileFaults::Operation::Create, "/fs/etfs/formatted");
        if (c.error != 0) {
            plan.FailAll(c.error);
        }
        // Starts at -1 so the check must write 0 itself when it reports no failure.
        int failure = -1;
        EXPECT_EQ(Manager::CheckFlash(&failure), c.state);
        EXPECT_EQ(failure, c.state == State::FullOrFailing ? c.error : 0);
        EXPECT_EQ(Manager::IsFormatted(), c.state == State::Usable);
        EXPECT_FALSE(Exists("/fs/etfs/formatted"));
    }
    // The state file survives every case, so no outcome of the check wiped the flash.
    EXPECT_EQ(ReadFile("/fs/etfs/installed.ov1"), "state");
}

}  // namespace
}  // namespace HardwareTests
