// A whole boot and install on a flash that fails: every write-side operation under the base
// folder is failed in turn (no space left or an I/O error, once or from then on), and each run
// must end honestly: success only when every file landed, an installed-state file that is whole
// and claims no version whose files are not, no format, and a next boot with a healthy flash that
// installs the package fully. Each range prints what it counted (runs, false successes, torn
// state files, untrue records, runs the next boot did not repair).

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
#include "tests/support/TreePicture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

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

// Each case's operations are swept in this many ranges, each a test of its own, so that ctest
// spreads a case over the cores.
constexpr int kRanges = 4;

using SweepParameter = std::tuple<SweepCase, int>;

std::string V(const char* what, int version) { return std::string(what) + " " + std::to_string(version); }

// The trees v1 and v2 are made of. Version 1 also holds a file and folders that version 2 does
// not (one of them empty), so that what the removal of an old tree leaves shows; both hold a
// symbolic link, a hard link, a sparse file and a manifest that sets a mode of the configuration.
std::vector<TestSupport::Member> OsMembers(int v)
{
    std::string sparse(64 * 1024, '\0');
    sparse.replace(32 * 1024, 4096, std::string(4096, static_cast<char>('a' + v)));
    std::vector<TestSupport::Member> members = {
        File("kernel", V("kernel", v)), File("lib/libc", V("libc", v)), TestSupport::SymbolicLink("lib/libc.so", "libc"),
        TestSupport::SparseFile("lib/sparse", sparse, {{32 * 1024, 4096}})};
    if (v == 1) {
        members.push_back(File("only-v1/old", "old"));
        members.push_back(TestSupport::Folder("only-v1-empty"));
    }
    return members;
}
std::vector<TestSupport::Member> AppMembers(int v)
{
    std::vector<TestSupport::Member> members = {File("app/start.sh", V("start", v)), File("app/bin/tool", V("tool", v)),
                                                TestSupport::HardLink("app/bin/tool-again", "app/bin/tool"),
                                                TestSupport::SymbolicLink("app/current", "bin")};
    if (v == 1) {
        members.push_back(File("app/only-v1.dat", "old"));
    }
    return members;
}
std::vector<TestSupport::Member> ConfigMembers(int v)
{
    std::vector<TestSupport::Member> members = {
        File("config/settings", V("settings", v)), File("config/private", V("private", v)),
        File("nvdata/config.manifest.json", R"({"Files": [{"DestPath": "config/private", "Permissions": "0600"}]})")};
    if (v == 1) {
        members.push_back(File("config/only-v1/old", "old"));
    }
    return members;
}

const char* const kTrees[] = {"/fs/etfs/os", "/fs/etfs/app", "/fs/etfs/config"};
const int kTypes[] = {3, 4, 5};

// What one run of a range found.
struct SweepCounts {
    size_t runs = 0;
    size_t falseSuccesses = 0;  // success told while the trees or the records are not version 2
    size_t tornStates = 0;      // a state file whose size does not match its count
    size_t untrueRecords = 0;   // a record naming a version its tree does not hold
    size_t unrepaired = 0;      // the next boot with a healthy flash did not install the package whole
    std::vector<std::string> examples;
};

class FlashFaultSweepTest : public InstallTest, public ::testing::WithParamInterface<SweepParameter> {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        Platform::InstallSimulatedDevice();
        Platform::CreateNode(Platform::InputDevices::kTouchNode);
    }

    std::string Package(int v)
    {
        return WritePackage({{3, v, 0, BuildTarGz(OsMembers(v)), ""},
                             {4, v, 0, BuildTarGz(AppMembers(v)), ""},
                             {5, v, 0, BuildTarGz(ConfigMembers(v)), ""}},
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

    // The three trees as they stand (kind, mode and content of every entry).
    std::map<int, TestSupport::TreePicture::Tree> Trees() const
    {
        std::map<int, TestSupport::TreePicture::Tree> trees;
        for (size_t i = 0; i < 3; ++i) {
            trees[kTypes[i]] = TestSupport::TreePicture::Take(Host(kTrees[i]));
        }
        return trees;
    }

    // Whether the tree of the type is exactly what a healthy install of the version left.
    bool Holds(int type, int v) const
    {
        auto version = pictures_.find(v);
        if (version == pictures_.end()) {
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            if (kTypes[i] == type) {
                return TestSupport::TreePicture::Take(Host(kTrees[i])) == version->second.at(type);
            }
        }
        return false;
    }

    bool VersionTwoInstalled() const
    {
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        return Holds(3, 2) && Holds(4, 2) && Holds(5, 2) && records == std::map<int, int>{{3, 2}, {4, 2}, {5, 2}};
    }

    // The installed-state file is absent, or whole; counts what is not, and every record that
    // names a version whose tree is not there.
    void CheckState(SweepCounts& counts, std::string& problems) const
    {
        if (!Exists(kStatePath)) {
            return;
        }
        std::string state = ReadFile(kStatePath);
        uint32_t count = 0;
        if (state.size() >= 664u + 128u) {
            std::memcpy(&count, state.data() + 660, 4);
        }
        if (state.size() < 664u + 128u || state.size() != 664u + 32u * static_cast<uint64_t>(count) + 128u) {
            ++counts.tornStates;
            problems += " a torn state file;";
            return;
        }
        std::map<int, int> records;
        Boot::InstallPackage::ReadInstalledState(kStatePath, records);
        for (const auto& record : records) {
            if (!Holds(record.first, record.second)) {
                ++counts.untrueRecords;
                problems += " the state file claims type " + std::to_string(record.first) + " version " +
                            std::to_string(record.second) + ";";
            }
        }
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

    // Pictures of the trees by version, taken after healthy installs.
    std::map<int, std::map<int, TestSupport::TreePicture::Tree>> pictures_;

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
                fs::permissions(target, status.permissions());
            } else if (fs::is_fifo(status)) {
                ::mkfifo(target.c_str(), 0666);
            } else if (fs::is_regular_file(status)) {
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
                fs::permissions(target, status.permissions());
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
    const SweepCase& c = std::get<0>(GetParam());
    const int range = std::get<1>(GetParam());
    // Version 1 installed, version 2 on the stick.
    Package(1);
    ASSERT_EQ(Boot(), 1);
    pictures_[1] = Trees();
    ASSERT_EQ(pictures_[1][4].count("only-v1.dat"), 1u);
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
    }
    pictures_[2] = Trees();
    ASSERT_EQ(pictures_[2][3].count("only-v1"), 0u);
    ASSERT_EQ(pictures_[2][4].count("only-v1.dat"), 0u);
    ASSERT_EQ(ReadFile("/fs/etfs/app/start.sh"), V("start", 2));
    ASSERT_GT(operations, 20u);
    RecordProperty("operations", static_cast<int>(operations));

    const size_t begin = operations * static_cast<size_t>(range) / kRanges;
    const size_t end = operations * static_cast<size_t>(range + 1) / kRanges;
    SweepCounts counts;
    for (size_t at = begin; at < end; ++at) {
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
        ++counts.runs;
        ExpectNoFormat(trace);
        std::string problems;
        const bool toldSuccess = LoggedSuccess() || status == 1;
        if (toldSuccess && !(LoggedSuccess() && status == 1 && VersionTwoInstalled())) {
            ++counts.falseSuccesses;
            problems += " success told (status " + std::to_string(status) + ") without version 2 whole;";
        }
        CheckState(counts, problems);

        // The flash is healthy again: the next boot installs the package whole.
        if (Boot() != 1 || !LoggedSuccess() || !VersionTwoInstalled()) {
            ++counts.unrepaired;
            problems += " the next boot did not install version 2 whole;";
        }
        if (!problems.empty() && counts.examples.size() < 5) {
            counts.examples.push_back(trace + ":" + problems);
        }
    }
    fs::remove_all(saved);

    std::cout << "sweep " << c.name << " operations " << begin << " to " << end << " of " << operations << ": "
              << counts.runs << " runs, " << counts.falseSuccesses << " false successes, " << counts.tornStates
              << " torn state files, " << counts.untrueRecords << " untrue records, " << counts.unrepaired
              << " not repaired by the next boot" << std::endl;
    std::string examples;
    for (const std::string& example : counts.examples) {
        examples += "\n  " + example;
    }
    EXPECT_EQ(counts.runs, end - begin);
    EXPECT_EQ(counts.falseSuccesses, 0u) << examples;
    EXPECT_EQ(counts.tornStates, 0u) << examples;
    EXPECT_EQ(counts.untrueRecords, 0u) << examples;
    EXPECT_EQ(counts.unrepaired, 0u) << examples;
}

// A boot whose flash is full from its first write: nothing is formatted, nothing is claimed
// that is not there, and once there is room the same package installs.
TEST_F(FlashFaultSweepTest, ABootOnAFlashFullFromTheFirstWrite)
{
    Package(1);
    ASSERT_EQ(Boot(), 1);
    pictures_[1] = Trees();
    Package(2);
    {
        FileFaultPlan plan;
        plan.FailAll(ENOSPC);
        EXPECT_NE(Boot(), 1);
        EXPECT_GT(plan.Failed(), 0u);
    }
    ExpectNoFormat("full flash");
    EXPECT_FALSE(LoggedSuccess());
    SweepCounts counts;
    std::string problems;
    CheckState(counts, problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(Boot(), 1);
    pictures_[2] = Trees();
    EXPECT_EQ(pictures_[2][4].count("only-v1.dat"), 0u);
    EXPECT_EQ(ReadFile("/fs/etfs/app/start.sh"), V("start", 2));
    EXPECT_TRUE(VersionTwoInstalled());
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashFaultSweepTest,
                         ::testing::Combine(::testing::Values(SweepCase{"NoSpaceOnce", ENOSPC, false},
                                                              SweepCase{"NoSpaceFromThenOn", ENOSPC, true},
                                                              SweepCase{"IoErrorOnce", EIO, false},
                                                              SweepCase{"IoErrorFromThenOn", EIO, true}),
                                            ::testing::Range(0, kRanges)),
                         [](const ::testing::TestParamInfo<SweepParameter>& info) {
                             return std::string(std::get<0>(info.param).name) + "_Range" +
                                    std::to_string(std::get<1>(info.param) + 1) + "of" + std::to_string(kRanges);
                         });

}  // namespace
}  // namespace InstallTests
