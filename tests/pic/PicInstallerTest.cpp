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
        Pack(7, 3, image);
        return Run();
    }
    int Run()
    {
        Boot::PicInstaller installer;
        TestSupport::StdoutCapture capture;
        int status = BootImageTest::Run(installer);
        output_ = capture.Text();
        return status;
    }

    std::unique_ptr<PicBus> bus_;
    std::string output_;
};

const std::vector<std::string> kStops{"slay io-interface-opt", "slay io-interface-orv"};
const std::vector<std::string> kOpening{"-- Begin PIC Update --", "PIC: Allocate buffer for PIC binary",
                                        "PIC: Good PIC file crc"};

std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST_F(PicInstallerTest, ComponentTypeSevenIsInstalledByIt)
{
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
    const std::vector<std::pair<int, std::string>> reports{{20, "Begin PIC Update"},
                                                           {MiddlePercent(), "Updating PIC..."}};
    EXPECT_EQ(reports, progress_.reports);
    ASSERT_EQ(1u, bus_->Blocks().size());
    EXPECT_EQ(0x2400, bus_->Blocks()[0].address);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bus_->Blocks()[0].data.begin()));
}

TEST_F(PicInstallerTest, ARefusedImageFailsTheInstallWithItsStatus)
{
    struct Case {
        const char* name;
        std::string image;
        size_t exchanges;
    };
    const Case cases[] = {
        {"corrupt", DataRecord(0x2400, Pattern(8, 1)) + EndRecord(), 0},
        {"not accepted by the PIC", HexImage({DataRecord(0x2400, Pattern(8, 1))}), 6},
    };
    bus_->pic->SetReplyData(Boot::kPicVerifyCode, '>', '<');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus_->master->ClearExchanges();
        EXPECT_EQ(0, Install(c.image));
        EXPECT_EQ(Then(kOpening, {"PIC: Programming PIC", "PicStatus is -1", "-- PIC Update Complete --"}), LogLines());
        EXPECT_EQ(c.exchanges, bus_->master->Exchanges().size());
        log_.Open(kStick);  // a fresh log for the next case
    }
}

TEST_F(PicInstallerTest, WithoutTheSpiMasterNothingIsProgrammed)
{
    Platform::DeviceRegistry::Unregister(bus_->master->Path());
    EXPECT_EQ(0, Install(HexImage({DataRecord(0x2400, Pattern(8, 1))})));
    EXPECT_EQ(Then(kOpening, {"PIC: I/O driver is not running"}), LogLines());
    EXPECT_EQ(1u, progress_.reports.size());
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

TEST_F(PicInstallerTest, AnImageThatCannotBeReadWholeNeverReachesThePic)
{
    PackCutShort(7, 3, HexImage({DataRecord(0x2400, Pattern(8, 1))}), 5000);
    EXPECT_EQ(0, Run());
    EXPECT_EQ(kStops, CommandRecord::Texts());
    EXPECT_EQ(Then({"-- Begin PIC Update --", "PIC: Allocate buffer for PIC binary"},
                   {"PIC: Could not read the whole PIC binary from the package, nothing programmed"}),
              LogLines());
    EXPECT_EQ(0, bus_->master->opens);
    EXPECT_TRUE(Platform::PhysicalMemory::Writes().empty());
}

}  // namespace
}  // namespace PicTests
