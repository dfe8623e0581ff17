// The installers' shared pieces: the install log and the progress arithmetic.

#include "tests/install/InstallTest.h"

#include "bootloader/install/ComponentInstallerBase.h"
#include "bootloader/install/InstallStatus.h"

#include <sstream>

namespace InstallTests {
namespace {

TEST_F(InstallTest, TheLogWritesCrLfLinesAndTextsAsTheyAre)
{
    Boot::InstallLog log;
    log.Open("/mnt/stick/");
    EXPECT_EQ(log.Path(), "/mnt/stick/install.log");
    log.WriteLine("first");
    log.WriteText("error text\n");
    log.WriteLine("second");
    // Flushed at once: the file holds every line before the log is closed.
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"), "first\r\nerror text\nsecond\r\n");
    log.Close();
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"), "first\r\nerror text\nsecond\r\n");

    // Opening again at start-up truncates; continuing after a close appends.
    log.EnsureOpen("/mnt/stick/");
    log.WriteLine("third");
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"), "first\r\nerror text\nsecond\r\nthird\r\n");
    log.Open("/mnt/stick/");
    EXPECT_EQ(ReadFile("/mnt/stick/install.log"), "");
}

TEST_F(InstallTest, TheLogSkipsEverythingWithoutAStick)
{
    Boot::InstallLog log;
    log.Open("/mnt/nostick/");
    EXPECT_TRUE(log.IsFailed());
    log.WriteLine("lost");
    log.WriteText("lost");
    log.Close();
    EXPECT_FALSE(Exists("/mnt/nostick"));
}

// An installer that reads its component in blocks through the progress callback.
class BlockReader : public Boot::ComponentInstallerBase {
public:
    explicit BlockReader(std::vector<uint32_t> blocks) : blocks_(std::move(blocks)) {}
    int InstallComponent(const Boot::InstallPackageEntry&, std::istream&, Boot::InstallLog&) override
    {
        status_ = "Reading...";
        uint32_t done = 0;
        for (uint32_t block : blocks_) {
            done += block;
            ReportProgress(0, done, this);
        }
        return Boot::kInstallSucceeded;
    }

private:
    std::vector<uint32_t> blocks_;
};

struct ProgressCase {
    const char* name;
    float base;
    float scale;
    std::vector<uint32_t> blocks;
    std::vector<int> reported;
};

class InstallProgressTest : public InstallTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(InstallProgressTest, ReportsOnlyWhenHalfAPointFurther)
{
    BlockReader reader(GetParam().blocks);
    std::istringstream none;
    Boot::InstallLog log;
    EXPECT_EQ(reader.Install(&ui, Boot::InstallPackageEntry(), none, GetParam().base, GetParam().scale, &log), 1);
    std::vector<int> percents;
    for (const auto& report : ui.reports) {
        EXPECT_EQ(report.second, "Reading...");
        percents.push_back(report.first);
    }
    EXPECT_EQ(percents, GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, InstallProgressTest,
    ::testing::Values(
        // 640 bytes for 40 points from 20: read at once, one report at the end.
        ProgressCase{"OneBlock", 20.0f, 0.0625f, {640}, {60}},
        // Blocks of 0.4 points each: every second block is reported.
        ProgressCase{"SmallBlocks", 10.0f, 0.004f, {100, 100, 100, 100, 100, 100}, {10, 11, 12}},
        ProgressCase{"NoScale", 30.0f, 0.0f, {4096, 4096}, {}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

}  // namespace
}  // namespace InstallTests
