// The flasher against the simulated device's own PIC: its loader behind the SPI master that the
// device's bring-up starts, its pins on the GPIO port that also holds the power, its flash kept
// in the device root.

#include "bootloader/install/PicFlasher.h"
#include "platform/PhysicalMemory.h"
#include "platform/Shell.h"
#include "platform/simulation/CoreHardware.h"
#include "platform/simulation/FirmwareTargets.h"
#include "platform/simulation/PicLoader.h"
#include "platform/simulation/PowerCircuit.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/PicHex.h"

#include <memory>
#include <string>
#include <vector>

namespace PicTests {
namespace {

using Platform::PicLoader;
using TestSupport::Bytes;

class PicOnDeviceTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        Platform::InstallPowerHardware();
        Platform::PowerCircuit::Install();
        pic_ = Platform::InstallPic();
        Platform::System("spi-master -u0 -d msiof channel=0");
    }

    void TearDown() override
    {
        EXPECT_EQ(0, Platform::PowerCircuit::PowerOffCount()) << "the device's power hold was dropped";
        DeviceTest::TearDown();
    }

    int Program(const std::string& image)
    {
        TestSupport::StdoutCapture capture;
        int descriptor = Boot::PicSpiOpen();
        if (descriptor <= 0) {
            return 0;
        }
        return Boot::PicUpdateFirmware(descriptor, image.data(), image.size());
    }

    // The flash file as the device left it.
    Bytes FlashFile() const
    {
        const std::string text = ReadFile(PicLoader::kFlashFile);
        return Bytes(text.begin(), text.end());
    }

    std::shared_ptr<PicLoader> pic_;
};

struct Piece {
    uint16_t address;
    Bytes data;
};

// An image of 16-byte records over the pieces, and the flash that programming it leaves: the
// pieces' bytes, 0xFF everywhere else.
std::string ImageOf(const std::vector<Piece>& pieces)
{
    std::vector<std::string> records;
    for (const Piece& piece : pieces) {
        for (size_t at = 0; at < piece.data.size(); at += 16) {
            const size_t count = std::min<size_t>(16, piece.data.size() - at);
            records.push_back(TestSupport::DataRecord(static_cast<uint16_t>(piece.address + at),
                                                      Bytes(piece.data.begin() + at, piece.data.begin() + at + count)));
        }
    }
    return TestSupport::HexImage(records);
}

Bytes FlashOf(const std::vector<Piece>& pieces)
{
    Bytes flash(PicLoader::kFlashSize, 0xFF);
    for (const Piece& piece : pieces) {
        std::copy(piece.data.begin(), piece.data.end(), flash.begin() + piece.address);
    }
    return flash;
}

const std::vector<Piece> kFirmware{{0x2400, TestSupport::Pattern(1000, 1)}, {0x3000, TestSupport::Pattern(300, 2)},
                                   {0xAF00, TestSupport::Pattern(200, 3)}};

TEST_F(PicOnDeviceTest, AnImageIsProgrammedAndTheFlashFileHoldsIt)
{
    ASSERT_EQ(1, Program(ImageOf(kFirmware)));
    EXPECT_EQ(FlashOf(kFirmware), pic_->Flash());
    EXPECT_EQ(FlashOf(kFirmware), FlashFile());
    ASSERT_EQ(1u, pic_->Verifies().size());
    EXPECT_TRUE(pic_->Verifies()[0].accepted);
    EXPECT_EQ(1, pic_->ResetsSeen());
    EXPECT_EQ(0, pic_->FramesIgnored());

    // A second image replaces the first entirely: nothing of the old one is left between.
    const std::vector<Piece> newer{{0x2500, TestSupport::Pattern(700, 4)}};
    ASSERT_EQ(1, Program(ImageOf(newer)));
    EXPECT_EQ(FlashOf(newer), FlashFile());
    EXPECT_EQ(2, pic_->Erases());
}

TEST_F(PicOnDeviceTest, TheLinkRidesOutSpoiltAnswersAndTheVerificationDecides)
{
    struct Case {
        const char* name;
        PicLoader::ReplyFault fault;
        int answers;
        int result;
    };
    // Each request has two polls: one spoilt answer is ridden out. Two spoil the erase's polls:
    // the erase counts as failed and nothing more is sent.
    const Case cases[] = {
        {"one bad CRC", PicLoader::ReplyFault::BadCrc, 1, 1},
        {"one wrong echo", PicLoader::ReplyFault::WrongEcho, 1, 1},
        {"one silent answer", PicLoader::ReplyFault::Silence, 1, 1},
        {"the erase never confirmed", PicLoader::ReplyFault::Silence, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::ResetSimulation();
        SetUp();
        pic_->InjectFault(c.fault, c.answers);
        EXPECT_EQ(c.result, Program(ImageOf(kFirmware)));
        EXPECT_EQ(c.result == 1 ? FlashOf(kFirmware) : Bytes(PicLoader::kFlashSize, 0xFF), pic_->Flash());
        EXPECT_EQ(c.result == 1 ? 1u : 0u, pic_->Verifies().size());
    }
}

TEST_F(PicOnDeviceTest, APicThatRefusesTheImageFailsTheRun)
{
    pic_->RefuseVerifies(true);
    EXPECT_EQ(-1, Program(ImageOf(kFirmware)));
    ASSERT_EQ(1u, pic_->Verifies().size());
    EXPECT_FALSE(pic_->Verifies()[0].accepted);
}

TEST_F(PicOnDeviceTest, AnImageThatWritesAnAddressTwiceLeavesTheFlashAsItWas)
{
    ASSERT_EQ(1, Program(ImageOf(kFirmware)));
    const Bytes first = TestSupport::Pattern(16, 5);
    const Bytes second = TestSupport::Pattern(16, 6);
    struct Case {
        const char* name;
        std::string image;
    };
    const Case cases[] = {
        {"two records at one address",
         TestSupport::HexImage({TestSupport::DataRecord(0x2400, first), TestSupport::DataRecord(0x2400, second)})},
        {"a repeated extended address record",
         TestSupport::HexImage({TestSupport::DataRecord(0x2400, first),
                                TestSupport::HexRecord(0x04, 0x0000, {0x00, 0x01}),
                                TestSupport::DataRecord(0x2400, second)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, Program(c.image));
        EXPECT_EQ(1, pic_->Erases());
        EXPECT_EQ(FlashOf(kFirmware), FlashFile());
        EXPECT_EQ(1u, pic_->Verifies().size());
    }
}

// Records past 0xAFF6 are not written. An image with data there would be confirmed with that data
// missing, so it is refused before the erase, naming the first address it cannot keep; padding of
// the erased value there is no loss, and an image ending inside the application is programmed.
TEST_F(PicOnDeviceTest, AnImageWithDataPastTheApplicationIsRefusedBeforeTheErase)
{
    const Bytes erased(512, 0xFF);
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        const char* firstLost;  // nullptr: programmed
    };
    const Case cases[] = {
        {"512 bytes at 0xB000", {{0x2400, TestSupport::Pattern(64, 7)}, {0xB000, TestSupport::Pattern(512, 8)}},
         "0xB000"},
        {"40 KiB from 0x2400", {{0x2400, TestSupport::Pattern(40 * 1024, 9)}}, "0xB000"},
        {"a record at 0xB000 after one at 0xAFF0",
         {{0xAFF0, TestSupport::Pattern(16, 10)}, {0xB000, TestSupport::Pattern(16, 11)}},
         "0xB000"},
        {"0xFF first, then data past the area",
         {{0x2400, TestSupport::Pattern(64, 12)}, {0xB000, Bytes(16, 0xFF)}, {0xB010, {0xFF, 0xFF, 0x00}}},
         "0xB012"},
        {"0xFF padding past the area", {{0x2400, TestSupport::Pattern(64, 13)}, {0xB000, erased}}, nullptr},
        {"an image ending at 0xAFFF", {{0x2400, TestSupport::Pattern(0xB000 - 0x2400, 14)}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::ResetSimulation();
        SetUp();
        ASSERT_EQ(1, Program(ImageOf(kFirmware)));
        const int result = Program(ImageOf(c.pieces));
        if (c.firstLost) {
            EXPECT_EQ(-1, result);
            const std::string reason = Boot::PicFailureReason();
            EXPECT_NE(std::string::npos, reason.find("before the erase")) << reason;
            EXPECT_NE(std::string::npos, reason.find(std::string("data at ") + c.firstLost)) << reason;
            // Not erased: the PIC keeps the firmware it had.
            EXPECT_EQ(1, pic_->Erases());
            EXPECT_EQ(FlashOf(kFirmware), FlashFile());
        } else {
            EXPECT_EQ(1, result) << Boot::PicFailureReason();
            EXPECT_EQ(FlashOf(c.pieces), FlashFile());
            ASSERT_EQ(2u, pic_->Verifies().size());
            EXPECT_TRUE(pic_->Verifies()[1].accepted);
        }
    }
}

TEST_F(PicOnDeviceTest, NoSpiMasterRunningMeansNoLink)
{
    Platform::System("slay -f spi-master");
    TestSupport::StdoutCapture capture;
    EXPECT_EQ(-1, Boot::PicSpiOpen());
    EXPECT_NE(std::string::npos, capture.Text().find("SPI PIC open failed"));
    EXPECT_EQ(0, pic_->ResetsSeen());
}

}  // namespace
}  // namespace PicTests
