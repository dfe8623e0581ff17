// A whole boot and install on a flash that fails: every write-side operation under the base
// folder is failed in turn (no space left or an I/O error, once or from then on), and each run
// must end honestly: success only when every file landed, an installed-state file that is whole
// and claims no version whose files are not, no format, and a next boot with a healthy flash that
// installs the package fully.

#include "tests/install/InstallTest.h"

#include "bootloader/ApplicationController.h"
#include "CoreSystem/HardwareManager.h"
#include "platform/CommandRecord.h"
#include "platform/Programs.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/SimulatedDevice.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/Deadline.h"
#include "tests/support/FileFaultPlan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

namespace InstallTests {
namespace {

namespace fs = std::filesystem;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::FileFaultPlan;

struct SweepCase {
    const char* name;
    int error;
    bool sticky;
};

std::string V(const char* what, int version) { return std::string(what) + " " + std::to_string(version); }

// The trees of each version, as the installer leaves them below their folders.
std::map<std::string, std::string> OsTree(int v) { return {{"kernel", V("kernel", v)}, {"lib", "/"}, {"lib/libc", V("libc", v)}}; }
std::map<std::string, std::string> AppTree(int v) { return {{"start.sh", V("start", v)}, {"bin", "/"}, {"bin/tool", V("tool", v)}}; }
std::map<std::string, std::string> ConfigTree(int v) { return {{"settings", V("settings", v)}}; }

class FlashFaultSweepTest : public InstallTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        Platform::InstallSimulatedDevice();
        Platform::CreateNode(Platform::InputDevices::kTouchNode);
    }

    std::string Package(int v)
    {
        return WritePackage({{3, v, 0, BuildTarGz({File("kernel", V("kernel", v)), File("lib/libc", V("libc", v))}), ""},
                             {4, v, 0,
                              BuildTarGz({File("app/start.sh", V("start", v)), File("app/bin/tool", V("tool", v))}),
                              ""},
                             {5, v, 0, BuildTarGz({File("config/settings", V("settings", v))}), ""}},
                            Boot::ApplicationController::GetAutoloadPackagePath());
    }

    // One boot of the program's controller; the install's status.
    int Boot()
    {
        Boot::ApplicationController::ResetForTest();
        CoreSystem::Hardware::Manager::ResetForTest();
        Platform::CommandRecord::Clear();
        TestSupport::Deadline deadline("a boot to install the autoload package and shut down");
        TestSupport::StdoutCapture quiet;
        Boot::ApplicationController controller;
        EXPECT_EQ(controller.Run(), 0);
        return controller.GetUIManager().StatusCode();
    }

    bool Holds(int type, int v) const
    {
        switch (type) {
        case 3:
            return TreeOf("/fs/etfs/os") == OsTree(v);
        case 4:
            return TreeOf("/fs/etfs/app") == AppTree(v);
        case 5:
            return TreeOf("/fs/etfs/config") == ConfigTree(v);
        default:
            return false;
        }
    }

    // The installed-state file is absent, or whole with every record naming what is there.
    void ExpectHonestState(const std::string& trace) const
    {
        SCOPED_TRACE(trace);
        if (!Exists(kStatePath)) {
            return;
        }
        std::string state = ReadFile(kStatePath);
        ASSERT_GE(state.size(), 664u + 128u);
        uint32_t count = 0;
        std::memcpy(&count, state.data() + 660, 4);
        ASSERT_EQ(state.size(), 664u + 32u * count + 128u) << "a torn state file";
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        ASSERT_EQ(records.size(), count);
        for (const auto& record : records) {
            EXPECT_TRUE(Holds(record.first, record.second))
                << "the state file claims type " << record.first << " version " << record.second;
        }
    }

    void ExpectVersionTwoInstalled(const std::string& trace) const
    {
        SCOPED_TRACE(trace);
        EXPECT_TRUE(Holds(3, 2));
        EXPECT_TRUE(Holds(4, 2));
        EXPECT_TRUE(Holds(5, 2));
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        EXPECT_EQ(records, (std::map<int, int>{{3, 2}, {4, 2}, {5, 2}}));
    }

    bool LoggedSuccess() const
    {
        for (const std::string& line : LogLines()) {
            if (line == "Installation successful") {
                return true;
            }
        }
        return false;
    }

    void ExpectNoFormat(const std::string& trace) const
    {
        for (const std::string& command : Platform::CommandRecord::Texts()) {
            EXPECT_EQ(command.find("mkqnx6fs"), std::string::npos) << trace << ": " << command;
            EXPECT_EQ(command.find("fdisk"), std::string::npos) << trace << ": " << command;
        }
    }

    // The device root as it is now, and back to it (named pipes, which the device's input drivers
    // are, made anew).
    static void CopyTree(const fs::path& from, const fs::path& to)
    {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const fs::path target = to / entry.path().filename();
            const fs::file_status status = entry.symlink_status();
            if (fs::is_symlink(status)) {
                fs::create_symlink(fs::read_symlink(entry.path()), target);
            } else if (fs::is_directory(status)) {
                CopyTree(entry.path(), target);
            } else if (fs::is_fifo(status)) {
                ::mkfifo(target.c_str(), 0666);
            } else if (fs::is_regular_file(status)) {
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            }
        }
    }
    void Save(const std::string& folder) const
    {
        fs::remove_all(folder);
        CopyTree(Root(), folder);
    }
    void Restore(const std::string& folder) const
    {
        for (const auto& entry : fs::directory_iterator(Root())) {
            fs::remove_all(entry.path());
        }
        CopyTree(folder, Root());
    }
};

TEST_P(FlashFaultSweepTest, EveryWriteThatFailsEndsHonestly)
{
    const SweepCase& c = GetParam();
    // Version 1 installed, version 2 on the stick.
    Package(1);
    ASSERT_EQ(Boot(), 1);
    ASSERT_TRUE(Holds(4, 1));
    Package(2);
    const std::string saved = Root() + ".saved";
    Save(saved);

    // The healthy run counts the operations there are to fail.
    size_t operations = 0;
    {
        FileFaultPlan plan;
        ASSERT_EQ(Boot(), 1);
        operations = plan.Count();
        if (std::getenv("SWEEP_LIST")) {
            for (const FileFaultPlan::Step& step : plan.Seen()) {
                std::cout << "  " << Platform::FileFaults::Name(step.operation) << " " << step.path << "\n";
            }
        }
        ExpectVersionTwoInstalled("healthy run");
    }
    ASSERT_GT(operations, 20u);
    RecordProperty("operations", static_cast<int>(operations));
    std::cout << "sweep: " << operations << " operations" << std::endl;

    for (size_t at = 0; at < operations; ++at) {
        Restore(saved);
        std::string trace;
        int status = 0;
        {
            FileFaultPlan plan;
            plan.FailAt(at, c.error, c.sticky);
            status = Boot();
            std::vector<FileFaultPlan::Step> seen = plan.Seen();
            trace = "failing operation " + std::to_string(at) + " of " + std::to_string(operations);
            if (at < seen.size()) {
                trace += std::string(": ") + Platform::FileFaults::Name(seen[at].operation) + " " + seen[at].path;
            }
            ASSERT_GE(plan.Failed(), at < seen.size() ? 1u : 0u) << trace;
        }
        ExpectNoFormat(trace);
        if (LoggedSuccess()) {
            EXPECT_EQ(status, 1) << trace;
            ExpectVersionTwoInstalled(trace);
        } else {
            EXPECT_NE(status, 1) << trace;
        }
        ExpectHonestState(trace);

        // The flash is healthy again: the next boot installs the package whole.
        EXPECT_EQ(Boot(), 1) << trace;
        EXPECT_TRUE(LoggedSuccess()) << trace;
        ExpectVersionTwoInstalled(trace + ", next boot");
        if (HasFailure()) {
            break;  // one failing operation tells; the rest would repeat it
        }
    }
    fs::remove_all(saved);
}

// A boot whose flash is full from its first write: nothing is formatted, nothing is claimed
// that is not there, and once there is room the same package installs.
TEST_F(FlashFaultSweepTest, ABootOnAFlashFullFromTheFirstWrite)
{
    Package(1);
    ASSERT_EQ(Boot(), 1);
    Package(2);
    {
        FileFaultPlan plan;
        plan.FailAll(ENOSPC);
        EXPECT_NE(Boot(), 1);
        EXPECT_GT(plan.Failed(), 0u);
    }
    ExpectNoFormat("full flash");
    EXPECT_FALSE(LoggedSuccess());
    ExpectHonestState("full flash");
    EXPECT_EQ(Boot(), 1);
    ExpectVersionTwoInstalled("after the flash has room");
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashFaultSweepTest,
                         ::testing::Values(SweepCase{"NoSpaceOnce", ENOSPC, false},
                                           SweepCase{"NoSpaceFromThenOn", ENOSPC, true},
                                           SweepCase{"IoErrorOnce", EIO, false},
                                           SweepCase{"IoErrorFromThenOn", EIO, true}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace InstallTests
