// The flash format screen with the eMMC tools the host plays: the commands in order, an empty
// base folder with its proof file, the stage texts, and the failure shown when the new file
// system cannot be written.

#include "tests/ui/UITest.h"

#include "bootloader/ui/FormatUIState.h"
#include "platform/Clock.h"
#include "platform/CommandRecord.h"
#include "platform/simulation/FlashPrograms.h"

#include <sys/stat.h>

#include <filesystem>

namespace UITests {
namespace {

using Platform::FlashPrograms;

class UIFormatTest : public UITest {};

const std::vector<std::string> kCommands = {
    "fdisk /dev/emmc0 delete -s1",
    "fdisk /dev/emmc0 delete -s2",
    "fdisk /dev/emmc0 delete -s3",
    "fdisk /dev/emmc0 delete -s4",
    "fdisk /dev/emmc0 add -s1 -t 177 -p 100",
    "mount -e /dev/emmc0",
    "mkqnx6fs -b 4096 -q /dev/emmc0t177",
    "mount -t qnx6 /dev/emmc0t177 /fs/etfs",
};

TEST_F(UIFormatTest, AFormatLeavesAnEmptyBaseFolderWithItsProof)
{
    WriteFile("/fs/etfs/app/old-program", "old");
    WriteFile("/fs/etfs/bootCount.bin", "1234");
    Boot::UIManager& ui = UI(1);
    std::vector<std::string> stages;
    for (int at : {500, 1500, 2500}) {
        Platform::Clock::After(std::chrono::milliseconds(at), [&] { stages.push_back(ui.LastFrameTexts().back().text); });
    }
    EXPECT_EQ(ui.RunFormatScreen(), 1);

    EXPECT_EQ(Platform::CommandRecord::Texts(), kCommands);
    for (const Platform::RecordedCommand& command : Platform::CommandRecord::Entries()) {
        EXPECT_TRUE(command.played) << command.text;
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"Formatting: Deleting Partitions...",
                                                "Formatting: Creating New Partitions...",
                                                "Formatting: Formatting File System..."}));
    EXPECT_EQ(FlashPrograms::Partitions(), (std::map<int, int>{{1, 177}}));
    EXPECT_EQ(FlashPrograms::FileSystemsMade(), 1);
    EXPECT_FALSE(Exists("/fs/etfs/app"));
    EXPECT_FALSE(Exists("/fs/etfs/bootCount.bin"));
    EXPECT_EQ(ReadFile("/fs/etfs/formatted"), "Format Completed\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("/fs/etfs")), {}), 1);

    // Success keeps the tick and the last stage's text.
    EXPECT_TRUE(Drew("Formatting: Formatting File System..."));
    EXPECT_FALSE(Drew("0"));
    EXPECT_TRUE(Near(PixelAt(404, 272), 0x50BE60FF, 40));
}

TEST_F(UIFormatTest, AFileSystemThatCannotBeMountedFailsTheFormat)
{
    std::filesystem::remove_all(Host("/fs/etfs"));
    FlashPrograms::SetFailing("mount", true);
    Boot::UIManager& ui = UI(1);
    Boot::FormatUIState format(&ui, 800, 480);
    const auto start = Platform::Clock::Monotonic();
    EXPECT_EQ(format.Run(), 0);
    EXPECT_EQ(format.Result(), 0);
    EXPECT_FALSE(Exists("/fs/etfs"));
    // Three pauses of a second and the three seconds the mount point is waited for.
    EXPECT_EQ(Platform::Clock::Monotonic() - start, std::chrono::seconds(6));
    EXPECT_EQ(Texts().back(), "Formatting: Could not Format File System, Waiting for new Install Image...");
    Boot::UIManager::DrawnText number = Find("0");
    EXPECT_EQ(number.x, 425);
    EXPECT_EQ(number.height, 28);
    EXPECT_TRUE(Near(PixelAt(358, 219), 0xF29A26FF, 40));
}

TEST_F(UIFormatTest, OnlyTheProofDecides)
{
    // Every tool fails, but the mounted file system still takes the proof file.
    for (const char* tool : {"fdisk", "mount", "mkqnx6fs"}) {
        FlashPrograms::SetFailing(tool, true);
    }
    WriteFile("/fs/etfs/kept", "data");
    Boot::UIManager& ui = UI(1);
    Boot::FormatUIState format(&ui, 800, 480);
    format.Run();
    EXPECT_EQ(format.Result(), 1);
    EXPECT_EQ(ReadFile("/fs/etfs/kept"), "data");
    EXPECT_EQ(ReadFile("/fs/etfs/formatted"), "Format Completed\n");
    EXPECT_EQ(FlashPrograms::Partitions(), (std::map<int, int>{{1, 177}}));
}

TEST_F(UIFormatTest, TheToolsKeepToTheEmmc)
{
    // Partitions go and come back only through fdisk; a file system is made only on a partition
    // node that re-enumeration made.
    EXPECT_NE(Platform::System("mkqnx6fs -q /dev/emmc0t177"), 0);
    EXPECT_EQ(Platform::System("fdisk /dev/emmc0 delete -s1"), 0);
    EXPECT_NE(Platform::System("fdisk /dev/emmc0 delete -s1"), 0);
    EXPECT_EQ(Platform::System("mount -e /dev/emmc0"), 0);
    EXPECT_FALSE(Exists("/dev/emmc0t177"));
    EXPECT_EQ(Platform::System("fdisk /dev/emmc0 add -s2 -t 177 -p 100"), 0);
    EXPECT_EQ(Platform::System("mount -e /dev/emmc0"), 0);
    EXPECT_TRUE(Exists("/dev/emmc0t177"));
    EXPECT_EQ(FlashPrograms::Partitions(), (std::map<int, int>{{2, 177}}));
    // Never the whole device.
    WriteFile("/fs/etfs/kept", "data");
    EXPECT_EQ(Platform::System("mkqnx6fs /dev/emmc0t177"), 0);
    EXPECT_NE(Platform::System("mount -t qnx6 /dev/emmc0t177 /"), 0);
    EXPECT_EQ(ReadFile("/fs/etfs/kept"), "data");
    // Other file systems are not the eMMC's: their mounts just succeed.
    EXPECT_EQ(Platform::System("mount -t dos /dev/umass0t12 /fs/usb0"), 0);
}

}  // namespace
}  // namespace UITests
