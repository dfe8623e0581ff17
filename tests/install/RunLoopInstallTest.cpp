// The run loop's direct install of the base folder's update package, in the program's own
// controller: what becomes of the package when the install ends.

#include "tests/install/InstallTest.h"

#include "bootloader/ApplicationController.h"
#include "platform/CommandRecord.h"
#include "platform/Programs.h"
#include "platform/SystemLog.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"

#include "tests/support/Deadline.h"
#include "tests/support/FileFaultPlan.h"

#include <cerrno>
#include <filesystem>

namespace InstallTests {
namespace {

const char* const kUpdate = "/fs/etfs/update.ov1";

class RunLoopInstallTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        PrepareRunLoop();
    }

    int Boot() { return BootController(); }
};

TEST_F(RunLoopInstallTest, APackageWhoseRecordCannotBeWrittenStaysForTheNextBoot)
{
    // Nothing can take the installed-state file's name.
    MakeFolder(std::string(kStatePath) + "/in-the-way");
    WritePackage({{12, 1, 0, "", ""}}, kUpdate);
    EXPECT_EQ(Boot(), 0);
    // (Without it the next boot would wait for a person.)
    ASSERT_TRUE(Exists(kUpdate));

    // The next boot installs it again; with its record in place it goes.
    std::filesystem::remove_all(Host(kStatePath));
    EXPECT_EQ(Boot(), 1);
    EXPECT_FALSE(Exists(kUpdate));
    EXPECT_TRUE(Exists(kStatePath));
}

TEST_F(RunLoopInstallTest, AFailedPackageGoesSoThatItIsNotTriedOnEveryBoot)
{
    WriteFile(kStatePath, std::string(664, '\x11') + "old records");
    WritePackage({{10, 1, 0, "", ""}}, kUpdate);
    EXPECT_EQ(Boot(), 307);
    EXPECT_FALSE(Exists(kUpdate));
    EXPECT_EQ(ReadFile(kStatePath), std::string(664, '\x11') + "old records");
}

TEST_F(RunLoopInstallTest, AnEmptyFolderInThePackagesPlaceGoesToo)
{
    // The poll opens a folder as readily as a file; left in place, it would fail on every boot.
    MakeFolder(kUpdate);
    EXPECT_EQ(Boot(), 301);
    EXPECT_FALSE(Exists(kUpdate));
}

TEST_F(RunLoopInstallTest, AFullFlashAtStartIsSaidAndNeverFormatted)
{
    // An earlier install removed the application and left the flash full: no start script, and
    // no room for the format check's test file.
    WriteFile("/fs/etfs/os/kernel", "os");
    WriteFile("/fs/etfs/config/settings", "user data");
    WriteFile(kStatePath, "state");
    WritePackage({{12, 1, 0, "", ""}}, kUpdate);
    TestSupport::FileFaultPlan plan;
    plan.OnlyMatching(Platform::FileFaults::Operation::Create, "/fs/etfs/formatted");
    plan.FailAll(ENOSPC);

    std::string notice;
    {
        // A wrong turn at the flash check (the format screen, or the wait for a person) would
        // never end on its own.
        TestSupport::Deadline deadline("the boot on a full flash to install the update package and shut down");
        TestSupport::StdoutCapture quiet;
        Boot::ApplicationController controller;
        EXPECT_EQ(controller.Run(), 0);
        notice = controller.GetUIManager().Notice();
        EXPECT_EQ(controller.GetUIManager().StatusCode(), 1);
    }
    EXPECT_EQ(notice, "Flash Full or Failing: No space left on device");
    for (const std::string& command : Platform::CommandRecord::Texts()) {
        EXPECT_EQ(command.find("fdisk"), std::string::npos) << command;
        EXPECT_EQ(command.find("mkqnx6fs"), std::string::npos) << command;
    }
    EXPECT_EQ(ReadFile("/fs/etfs/os/kernel"), "os");
    EXPECT_EQ(ReadFile("/fs/etfs/config/settings"), "user data");
    bool logged = false;
    for (const Platform::SystemLogLine& line : Platform::SystemLog::Lines()) {
        logged = logged || line.text == "Bootloader: Flash Full or Failing: No space left on device, not formatted";
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace InstallTests
