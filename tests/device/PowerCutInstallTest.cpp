// Power cuts during an install of the real program: the device's flash is the power-cut file
// system (tests/support/PowerCutFs.h), which keeps only what a sync made durable. Version 2 is
// installed over version 1 and the power goes at every sync of the install, just after each,
// half way through the state file's sync, at points between them, and after the program ended;
// then the flash as the power left it is booted again with the package. After every cut: the
// state file is whole, every record names a tree that is there byte for byte, a success shown
// before the cut is still true, and the next boot installs the package whole.
//
// A kill (SIGKILL) keeps the kernel's page cache, so it tests none of this: what was written but
// never synced survives a kill, and a power cut loses it.

#include "tests/device/DeviceRun.h"

#include "tests/support/ArchiveBuilder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/HostProgram.h"
#include "tests/support/PackageFiles.h"
#include "tests/support/PowerCutMount.h"
#include "tests/support/TreePicture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace DeviceTests {
namespace {

namespace fs = std::filesystem;
using TestSupport::BuildTarGz;
using TestSupport::File;
using TestSupport::PowerCutMount;
using TestSupport::TreePicture;

const char* const kAutoload = "/mnt/stick/40100001-autoload.ov1";
// The cut points are dealt round these many tests, so that ctest runs them side by side.
constexpr int kRanges = 6;

std::string V(const char* what, int version) { return std::string(what) + " " + std::to_string(version); }

std::string OsArchive(int v)
{
    std::vector<TestSupport::Member> members = {File("kernel", V("kernel", v)), File("lib/libc", V("libc", v)),
                                                TestSupport::SymbolicLink("lib/libc.so", "libc")};
    if (v == 1) {
        members.push_back(File("only-v1/old", "old"));
    }
    return BuildTarGz(members);
}

std::string AppArchive(int v)
{
    std::vector<TestSupport::Member> members = {File("app/start.sh", V("start", v)), File("app/bin/tool", V("tool", v))};
    if (v == 1) {
        members.push_back(File("app/only-v1.dat", "old"));
    }
    return BuildTarGz(members);
}

std::string ConfigArchive(int v)
{
    return BuildTarGz({File("config/settings", V("settings", v)), File("config/private", V("private", v)),
                       File("nvdata/config.manifest.json",
                            R"({"Files": [{"DestPath": "config/private", "Permissions": "0600"}]})")});
}

const char* const kTrees[] = {"os", "app", "config"};
const int kTypes[] = {3, 4, 5};

struct CutPoint {
    long long at;  // the operation the power goes at; the operation count: after the program ended
    bool torn;
    bool operator<(const CutPoint& other) const { return at != other.at ? at < other.at : torn < other.torn; }
};

class PowerCutInstallTest : public DeviceRun, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        DeviceRun::SetUp();
        std::string reason;
        if (!PowerCutMount::Available(reason)) {
            GTEST_SKIP() << reason;
        }
        flash_ = Root() + ".flash";
        fs::remove_all(flash_);
        fs::create_directories(flash_);
        bootEnvironment_ = PowerCutMount::SyncfsPreload();
    }

    void TearDown() override
    {
        fs::remove_all(flash_);
        fs::remove_all(flash_ + ".saved");
        DeviceRun::TearDown();
    }

    void WriteVersion(int v)
    {
        Ov1Pack::PackageWriter writer = TestSupport::NewPackageWriter();
        writer.SetHardwareFamily(1);
        writer.AddBytes(1, 1, 0, "");
        writer.AddBytes(3, v, 0, OsArchive(v));
        writer.AddBytes(4, v, 0, AppArchive(v));
        writer.AddBytes(5, v, 0, ConfigArchive(v));
        writer.AddBytes(12, 1, 0, "");
        ASSERT_TRUE(TestSupport::WritePackageFile(writer, kAutoload));
    }

    // One boot with the flash mounted, the power going as the options say (and at the unmount in
    // any case). The boot's result line, or "(no result)".
    std::string BootOnFlash(const PowerCutMount::Options& options, PowerCutMount& mount)
    {
        std::string error;
        if (!mount.Mount(flash_, Host("/fs/etfs"), options, error)) {
            ADD_FAILURE() << error;
            return "(not mounted)";
        }
        Boot();
        if (!mount.Unmount(error)) {
            ADD_FAILURE() << error;
        }
        return Result();
    }

    std::map<int, TreePicture::Tree> Trees() const
    {
        std::map<int, TreePicture::Tree> trees;
        for (size_t i = 0; i < 3; ++i) {
            trees[kTypes[i]] = TreePicture::Take(flash_ + "/" + kTrees[i]);
        }
        return trees;
    }

    // What a tree on the flash is: "v1", "v2", "none" or "other".
    std::string TreeState(int type) const
    {
        const std::map<int, TreePicture::Tree> now = Trees();
        if (now.at(type).empty()) {
            return "none";
        }
        for (int v : {1, 2}) {
            if (now.at(type) == pictures_.at(v).at(type)) {
                return "v" + std::to_string(v);
            }
        }
        return "other";
    }

    // The state file: "none", "torn", or its records ("3:2 4:2 5:2").
    std::string StateText(std::map<int, int>& records) const
    {
        const std::string path = flash_ + "/installed.ov1";
        if (!fs::exists(path)) {
            return "none";
        }
        const std::string state = TestSupport::ReadHostFile(path);
        uint32_t count = 0;
        if (state.size() >= 664u + 128u) {
            std::memcpy(&count, state.data() + 660, 4);
        }
        if (state.size() < 664u + 128u || state.size() != 664u + 32u * static_cast<uint64_t>(count) + 128u) {
            return "torn";
        }
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t words[2];
            std::memcpy(words, state.data() + 664 + 32 * i, sizeof words);
            records[words[0]] = words[1];
            text += (text.empty() ? "" : " ") + std::to_string(words[0]) + ":" + std::to_string(words[1]);
        }
        return text.empty() ? "empty" : text;
    }

    bool VersionTwoWhole() const
    {
        std::map<int, int> records;
        StateText(records);
        return TreeState(3) == "v2" && TreeState(4) == "v2" && TreeState(5) == "v2" &&
               records == std::map<int, int>{{1, 1}, {3, 2}, {4, 2}, {5, 2}, {12, 1}};
    }

    // The flash copied whole (modes, times, links), and back.
    void SaveFlash() const
    {
        fs::remove_all(flash_ + ".saved");
        ASSERT_EQ(TestSupport::RunHostProgram({"/bin/cp", "-a", flash_, flash_ + ".saved"}), 0);
    }
    void RestoreFlash() const
    {
        fs::remove_all(flash_);
        ASSERT_EQ(TestSupport::RunHostProgram({"/bin/cp", "-a", flash_ + ".saved", flash_}), 0);
    }

    std::string flash_;
    std::map<int, std::map<int, TreePicture::Tree>> pictures_;
};

TEST_P(PowerCutInstallTest, ACutAnywhereLeavesTheFlashHonest)
{
    const int range = GetParam();
    PrepareDevice();
    WriteVersion(1);
    PowerCutMount mount;
    ASSERT_EQ(BootOnFlash(PowerCutMount::Options(), mount), "1 Success") << Output();
    pictures_[1] = Trees();
    ASSERT_EQ(pictures_[1][4].count("only-v1.dat"), 1u);
    WriteVersion(2);
    SaveFlash();

    // The install without a cut: its operations, and what version 2 leaves.
    ASSERT_EQ(BootOnFlash(PowerCutMount::Options(), mount), "1 Success") << Output();
    const std::vector<std::string> operations = mount.Operations();
    pictures_[2] = Trees();
    ASSERT_EQ(pictures_[2][4].count("only-v1.dat"), 0u);
    ASSERT_EQ(pictures_[2][3].count("only-v1"), 0u);
    ASSERT_EQ(TestSupport::ReadHostFile(flash_ + "/app/start.sh"), V("start", 2));
    std::map<int, int> records;
    ASSERT_EQ(StateText(records), "1:1 3:2 4:2 5:2 12:1");

    // Every sync, the operation after each, the state file's writing (its sync also torn half
    // way), every fifth operation between, and the end.
    std::set<CutPoint> points;
    const long long count = static_cast<long long>(operations.size());
    for (long long i = 0; i < count; ++i) {
        const std::string& operation = operations[static_cast<size_t>(i)];
        const bool sync = operation.compare(0, 5, "fsync") == 0 || operation.compare(0, 6, "syncfs") == 0;
        const bool state = operation.find("installed.ov1") != std::string::npos;
        if (sync || state || i % 5 == 0) {
            points.insert({i, false});
        }
        if (sync) {
            points.insert({i + 1, false});
        }
        if (state && operation.compare(0, 6, "fsync ") == 0) {
            points.insert({i, true});
        }
    }
    points.insert({count, false});
    std::vector<CutPoint> mine;
    size_t index = 0;
    for (const CutPoint& point : points) {
        if (static_cast<int>(index++ % kRanges) == range) {
            mine.push_back(point);
        }
    }

    size_t falseSuccesses = 0;
    size_t untrueRecords = 0;
    size_t tornStates = 0;
    size_t unrepaired = 0;
    std::ostringstream table;
    table << "power cut during the install of v2 over v1 (" << count << " operations), part " << range + 1 << " of "
          << kRanges << ":\n";
    table << "  cut point | success shown | survived: os app config, state | after the reboot\n";
    for (const CutPoint& point : mine) {
        RestoreFlash();
        PowerCutMount::Options options;
        options.cutAt = point.at;
        options.torn = point.torn;
        options.kill = true;
        const std::string result = BootOnFlash(options, mount);
        const bool shownSuccess = result == "1 Success";
        std::string where = point.at < count ? operations[static_cast<size_t>(point.at)] : "after the program ended";
        if (point.torn) {
            where += " (torn)";
        }

        records.clear();
        const std::string state = StateText(records);
        const std::string survived = TreeState(3) + " " + TreeState(4) + " " + TreeState(5) + ", state " + state;
        std::string problems;
        if (state == "torn") {
            ++tornStates;
            problems += " a torn state file;";
        }
        for (const auto& record : records) {
            // The pre- and post-install steps (types 1 and 12) have no tree to be untrue about.
            const bool tree = record.first == 3 || record.first == 4 || record.first == 5;
            if (tree && TreeState(record.first) != "v" + std::to_string(record.second)) {
                ++untrueRecords;
                problems += " a record of type " + std::to_string(record.first) + " is untrue;";
            }
        }
        if (shownSuccess && !VersionTwoWhole()) {
            ++falseSuccesses;
            problems += " the success shown is not true;";
        }

        const std::string again = BootOnFlash(PowerCutMount::Options(), mount);
        const bool repaired = again == "1 Success" && VersionTwoWhole();
        if (!repaired) {
            ++unrepaired;
            problems += " the next boot did not install v2 whole;";
        }
        table << "  " << point.at << " " << where << " | " << (shownSuccess ? "yes" : "no") << " | " << survived << " | "
              << again << (repaired ? ", v2 whole" : ", NOT v2 whole") << (problems.empty() ? "" : " <<") << problems
              << "\n";
    }
    table << "  " << mine.size() << " cuts: " << untrueRecords << " untrue records, " << falseSuccesses
          << " false successes, " << tornStates << " torn state files, " << unrepaired << " not repaired\n";
    std::cout << table.str() << std::flush;
    EXPECT_EQ(untrueRecords, 0u);
    EXPECT_EQ(falseSuccesses, 0u);
    EXPECT_EQ(tornStates, 0u);
    EXPECT_EQ(unrepaired, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCutInstallTest, ::testing::Range(0, kRanges),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Part" + std::to_string(info.param + 1) + "of" + std::to_string(kRanges);
                         });

}  // namespace
}  // namespace DeviceTests
