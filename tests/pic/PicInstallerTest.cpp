// The PIC installer (component type 7): programs stopped, the image read whole, the link opened
// and the image programmed, with its log lines and progress.

#include "tests/pic/PicBus.h"

#include "bootloader/install/InstallerTable.h"
#include "bootloader/install/PicFlasher.h"
#include "bootloader/install/PicInstaller.h"
#include "platform/CommandRecord.h"
#include "platform/PhysicalMemory.h"
#include "tests/support/BootImageTest.h"

#include <algorithm>

namespace PicTests {
namespace {

using Platform::CommandRecord;

class PicInstallerTest : public BootImageTests::BootImageTest {
protected:
    // The base is set up before the bus, and TearDown reverses that order, releasing the bus
    // before the base is torn down.
    void SetUp() override
    {
        BootImageTest::SetUp();
        bus_ = std::make_unique<PicBus>();
    }
    void TearDown() override
    {
        bus_.reset();
        BootImageTest::TearDown();
    }

    int Install(const std::string& image)
    {
        // Packages the image as component type 7 and then runs the installer over the package.
        Pack(7, 3, image);
        return Run();
    }
    int Run()
    {
        // Each call makes a fresh installer, and stdout is captured only while it runs; output_
        // holds that text afterwards.
        Boot::PicInstaller installer;
        TestSupport::StdoutCapture capture;
        int status = BootImageTest::Run(installer);
        output_ = capture.Text();
        return status;
    }

    std::unique_ptr<PicBus> bus_;
    std::string output_;
};

// The commands the installer must issue, in this order, before it reads the image.
const std::vector<std::string> kStops{"slay io-interface-opt", "slay io-interface-orv"};
const std::vector<std::string> kOpening{"-- Begin PIC Update --", "PIC: Allocate buffer for PIC binary",
                                        "PIC: Good PIC file crc"};

// Takes lines by value and appends more to that copy, so the constants it is given are not
// changed.
std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST_F(PicInstallerTest, ComponentTypeSevenIsInstalledByIt)
{
    // Type 7 maps to an install done by a PicInstaller, with no clean-up before IPL.
    Boot::InstallerChoice choice = Boot::ChooseInstaller(7);
    ASSERT_EQ(Boot::InstallerChoice::Kind::Install, choice.kind);
    EXPECT_NE(nullptr, dynamic_cast<Boot::PicInstaller*>(choice.installer.get()));
    EXPECT_FALSE(choice.cleanUpBeforeIpl);
}

TEST_F(PicInstallerTest, AGoodImageIsProgrammedAndConfirmed)
{
    const Bytes data = Pattern(32, 7);
    EXPECT_EQ(1, Install(HexImage({DataRecord(0x2400, data)})));

    EXPECT_EQ(kStops, CommandRecord::Texts());
    // The stops are not logged as commands.
    EXPECT_EQ(std::string::npos, output_.find("system slay"));
    EXPECT_EQ(Then(kOpening, {"PIC: Programming PIC", "PicStatus is 1", "-- PIC Update Complete --"}), LogLines());
    // Progress is reported twice: 20 when the update begins, and the middle percentage while the
    // PIC is updated.
    const std::vector<std::pair<int, std::string>> reports{{20, "Begin PIC Update"},
                                                           {MiddlePercent(), "Updating PIC..."}};
    EXPECT_EQ(reports, progress_.reports);
    ASSERT_EQ(1u, bus_->Blocks().size());
    EXPECT_EQ(0x2400, bus_->Blocks()[0].address);
    // Only the first 32 bytes are compared, because the rest of the block is fill.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bus_->Blocks()[0].data.begin()));
}

TEST_F(PicInstallerTest, ARefusedImageFailsTheInstallWithItsStatus)
{
    // The log says why after the status; an image refused whole never reaches the PIC (no erase).
    struct Case {
        const char* name;
        std::string image;
        size_t exchanges;
        std::string reason;
    };
    const std::string good = DataRecord(0x2400, Pattern(8, 1));
    std::string badChecksum = good;
    // Flips the character three from the end between '0' and '1', so that it always differs from
    // the original.
    badChecksum[badChecksum.size() - 3] = badChecksum[badChecksum.size() - 3] == '0' ? '1' : '0';
    const Case cases[] = {
        {"corrupt", good + EndRecord(),
         0, "PIC: image refused before the erase, the PIC keeps its firmware: the first record is not an extended "
            "linear address record (type 04)"},
        {"bad checksum", HexImage({badChecksum}), 0,
         "PIC: image refused before the erase, the PIC keeps its firmware: record 2 has a bad checksum"},
        {"overlapping", HexImage({good, DataRecord(0x2404, Pattern(8, 2))}), 0,
         "PIC: image refused before the erase, the PIC keeps its firmware: record 3 writes the address 0x2404 that "
         "an earlier record wrote"},
        {"no end record", FirstRecord() + good, 0,
         "PIC: image refused before the erase, the PIC keeps its firmware: the image has no end record (type 01)"},
        {"linked at 0x0000", HexImage({DataRecord(0x0000, Pattern(8, 1))}), 0,
         "PIC: image refused before the erase, the PIC keeps its firmware: no data record lies in the application "
         "area 0x2400-0xAFF6: nothing would be written"},
        {"not accepted by the PIC", HexImage({good}), 6,
         "PIC: the PIC did not accept the image (CRC-16 "},
    };
    // The verify reply carries data that the flasher does not accept, so the last case is refused
    // by the PIC after 6 exchanges, while the earlier cases fail with no exchange at all.
    bus_->pic->SetReplyData(Boot::kPicVerifyCode, '>', '<');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus_->master->ClearExchanges();
        EXPECT_EQ(0, Install(c.image));
        const std::vector<std::string> lines = LogLines();
        // The three opening lines plus programming, status, reason and completion give 3 + 4
        // lines.
        ASSERT_EQ(kOpening.size() + 4, lines.size());
        EXPECT_EQ(Then(kOpening, {"PIC: Programming PIC", "PicStatus is -1"}),
                  std::vector<std::string>(lines.begin(), lines.end() - 2));
        // A find result of 0 means the reason starts the line; the last case gives only a prefix,
        // because CRC details follow it.
        EXPECT_EQ(0u, lines[lines.size() - 2].find(c.reason)) << lines[lines.size() - 2];
        EXPECT_EQ("-- PIC Update Complete --", lines.back());
        EXPECT_EQ(c.exchanges, bus_->master->Exchanges().size());
        // Reopening the log starts each case from an empty log.
        log_.Open(kStick);  // a fresh log for the next case
    }
}

TEST_F(PicInstallerTest, WithoutTheSpiMasterNothingIsProgrammed)
{
    // With the master unregistered, the installer stops after the opening lines and its first
    // progress report.
    Platform::DeviceRegistry::Unregister(bus_->master->Path());
    EXPECT_EQ(0, Install(HexImage({DataRecord(0x2400, Pattern(8, 1))})));
    EXPECT_EQ(Then(kOpening, {"PIC: I/O driver is not running"}), LogLines());
    EXPECT_EQ(1u, progress_.reports.size());
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

TEST_F(PicInstallerTest, AnImageThatCannotBeReadWholeNeverReachesThePic)
{
    // The package is cut short, so the image cannot be read whole; the install returns 0, the
    // stops are still issued, and the master is never opened.
    PackCutShort(7, 3, HexImage({DataRecord(0x2400, Pattern(8, 1))}), 5000);
    EXPECT_EQ(0, Run());
    EXPECT_EQ(kStops, CommandRecord::Texts());
    EXPECT_EQ(Then({"-- Begin PIC Update --", "PIC: Allocate buffer for PIC binary"},
                   {"PIC: Could not read the whole PIC binary from the package, nothing programmed"}),
              LogLines());
    EXPECT_EQ(0, bus_->master->opens);
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

TEST_F(PicInstallerTest, AnImageThatChangedSinceItsCheckNeverReachesThePic)
{
    Pack(7, 3, HexImage({DataRecord(0x2400, Pattern(8, 1))}));
    // The component is changed after packing, so its content no longer matches its check; Run
    // returns 301 and logs three lines, the third starting with the changed line for PIC.
    RewriteComponent(HexImage({DataRecord(0x2400, Pattern(8, 2))}));
    EXPECT_EQ(301, Run());
    EXPECT_EQ(kStops, CommandRecord::Texts());
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[2].find(ChangedLine("PIC"))) << lines[2];
    EXPECT_EQ(0, bus_->master->opens);
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

}  // namespace
}  // namespace PicTests
