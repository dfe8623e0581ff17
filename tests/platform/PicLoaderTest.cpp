/*
 * Tests the simulated PIC loader behind "/dev/spi0". Each case boots the device, starts the SPI
 * master driver, sets the link's mode and clock, and drives the chip's reset and chip-select lines
 * through read-modify-write of the GPIO registers. Frames carry a CRC-16/MODBUS, high byte first.
 * A request is answered with 0xFF bytes while it is sent, and a later poll frame with code 0x08
 * fetches the answer. The cases cover erase, write, verify and query; busy answers; injected
 * faults; ignored frames; the application address range; reset; and the flash image kept in a file
 * across reboots.
 */
#include "tests/support/DeviceTest.h"
#include "tests/support/PicHex.h"

#include "platform/Spi.h"
#include "platform/simulation/FirmwareTargets.h"
#include "platform/simulation/PicLoader.h"
#include "platform/simulation/PowerCircuit.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::PicLoader;
using TestSupport::Bytes;

// GPIO direction and output registers; a set bit in the direction register makes that pin an
// output.
constexpr uint64_t kDirection = 0xE6050004;
constexpr uint64_t kOutput = 0xE6050008;
constexpr uint32_t kResetPin = 1u << 0;
constexpr uint32_t kSelectPin = 1u << 18;
// The power hold shares the output register with the PIC's pins, so every change to it must keep
// the other bits.
constexpr uint32_t kPowerHoldPin = 1u << 8;

// CRC-16/MODBUS of the tests' own, independent of the chip's.
uint16_t Crc16(const Bytes& bytes, uint16_t crc = 0xFFFF) { return TestSupport::ModbusCrc(bytes, crc); }
// Copies the raw buffer into Bytes and starts from the CRC's initial value 0xFFFF.
uint16_t Crc16(const uint8_t* data, size_t length) { return Crc16(Bytes(data, data + length)); }

// The bytes with their CRC appended, high byte first.
Bytes Framed(Bytes bytes)
{
    // The CRC covers every byte before it, so a frame of three bytes becomes five, e.g. 0x4B37 is
    // appended as 0x4B then 0x37.
    const uint16_t crc = Crc16(bytes);
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    return bytes;
}

// The erase frame is code 0x31 followed by the fixed bytes 0xAA 0xB0; a query uses the same layout
// with its own code.
Bytes EraseFrame() { return Framed({0x31, 0xAA, 0xB0}); }
Bytes QueryFrame(uint8_t code) { return Framed({code, 0xAA, 0xB0}); }

Bytes WriteFrame(uint16_t address, const Bytes& data, uint8_t fixed = 0x01)
{
    // Address high byte first; the byte after it must be 0x01 for the loader to accept the frame,
    // and the block's data follows the trailing 0x00.
    Bytes frame{0x32, 0xAA, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), fixed, 0x00};
    frame.insert(frame.end(), data.begin(), data.end());
    return Framed(frame);
}

Bytes VerifyFrame(uint16_t crc, uint16_t count)
{
    // Four zero bytes, then the expected CRC and byte count, each high byte first.
    return Framed({0x33, 0xAA, 0, 0, 0, 0, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF),
                   static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)});
}

// Copies bytes 1 and 2 of the request behind code 0x08, so the poll of an erase is 08 AA B0 and
// the poll of a write is 08 AA followed by the address's high byte; the request needs at least
// three bytes.
Bytes PollFrame(const Bytes& request) { return Framed({0x08, request[1], request[2]}); }

// What the loader answers: code, two data bytes, CRC.
Bytes Reply(uint8_t code, uint8_t first, uint8_t second) { return Framed({code, first, second}); }

// The loader's answer to an accepted write.
const Bytes kOk = Reply(0x32, 'O', 'K');
// A poll frame is five bytes long, and a chip that sends nothing leaves the bus at 0xFF.
const Bytes kSilent(5, 0xFF);

// Byte i is seed + 7·i modulo 256, e.g. seed 1 gives 1, 8, 15, …; this gives distinct contents per
// seed for comparing flash regions.
Bytes Block(uint8_t seed)
{
    Bytes block(PicLoader::kBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return block;
}

// 0x4B37 is the published check value of CRC-16/MODBUS for "123456789".
TEST(PicCrcTest, TheTestsCrcIsCrc16Modbus)
{
    const char* check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0x4B37);
}

// Each case is one boot of the device with the PIC on "/dev/spi0", its master's driver started as
// the bring-up starts it, and the link set up as the flasher sets it up. The PIC still runs its
// application: a case pulses the reset line to start the loader.
class PicLoaderTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        Boot();
    }

    void Boot()
    {
        pic_ = Platform::InstallPic();
        // The driver must be running before "/dev/spi0" can be opened.
        ASSERT_EQ(Platform::System("spi-master -u0 -d msiof channel=0"), 0);
        fd_ = Platform::SpiOpen("/dev/spi0");
        ASSERT_GT(fd_, 0);
        Configure({PicLoader::kMode, 200000});
        // Both pins outputs, chip select idle and reset released.
        SetPins(kOutput, kSelectPin | kResetPin, true);
        SetPins(kDirection, kSelectPin | kResetPin, true);
    }

    void Configure(const Platform::SpiConfig& config) { ASSERT_EQ(Platform::SpiSetConfig(fd_, 0, config), 0); }

    // Read-modify-write changes only the given bits, so bits such as the power hold keep their
    // value.
    static void SetPins(uint64_t reg, uint32_t pins, bool high)
    {
        const uint32_t value = Platform::In32(reg);
        Platform::Out32(reg, high ? value | pins : value & ~pins);
    }

    // Holding reset low for 10 ms and releasing it is what starts the loader; without it the chip
    // stays in its application.
    static void PulseReset()
    {
        SetPins(kOutput, kResetPin, false);
        Platform::Delay(10);
        SetPins(kOutput, kResetPin, true);
    }

    // One exchange, the chip select driven low around it unless told not to.
    Bytes Exchange(const Bytes& send, bool select = true)
    {
        // The exchange is full duplex, so the answer is as long as what is sent.
        Bytes receive(send.size(), 0);
        if (select) {
            SetPins(kOutput, kSelectPin, false);
        }
        const int length = static_cast<int>(send.size());
        EXPECT_EQ(Platform::SpiExchange(fd_, 0, send.data(), receive.data(), length), length);
        if (select) {
            SetPins(kOutput, kSelectPin, true);
        }
        return receive;
    }

    // The request, the wait, one poll: the answer the poll got.
    Bytes Ask(const Bytes& request, int waitMilliseconds = 20)
    {
        // While the request is sent the loader answers every byte with 0xFF; its real answer comes
        // only from the poll after the wait, which must exceed the work's processing time (an
        // erase is asked with 500 ms).
        EXPECT_EQ(Exchange(request), Bytes(request.size(), 0xFF));
        Platform::Delay(waitMilliseconds);
        return Exchange(PollFrame(request));
    }

    Bytes FlashFile() const
    {
        const std::string text = ReadFile(PicLoader::kFlashFile);
        return Bytes(text.begin(), text.end());
    }

    std::shared_ptr<PicLoader> pic_;
    int fd_ = -1;
};

// Conditions under which an erase frame either never reaches the chip or reaches it unreadable.
enum class Unseen { NoResetPulse, NotSelected, SelectNotAnOutput, HeldInReset, WrongMode, ClockTooFast };

class PicLoaderUnseenTest : public PicLoaderTest, public ::testing::WithParamInterface<Unseen> {};

TEST_P(PicLoaderUnseenTest, EraseIsNeitherDoneNorAnswered)
{
    const Unseen condition = GetParam();
    // Every condition but NoResetPulse starts the loader first, so InLoader is expected true for
    // all of those.
    if (condition != Unseen::NoResetPulse) {
        PulseReset();
    }
    bool select = true;
    switch (condition) {
    case Unseen::NoResetPulse:
        break;
    case Unseen::NotSelected:
        select = false;
        break;
    case Unseen::SelectNotAnOutput:
        // Chip select becomes an input, so driving its output bit low no longer selects the chip.
        SetPins(kDirection, kSelectPin, false);
        break;
    case Unseen::HeldInReset:
        SetPins(kOutput, kResetPin, false);
        break;
    case Unseen::WrongMode:
        // Adding kSpiModeClockIdleHigh changes the clock polarity from the loader's mode, so the
        // chip sees the bytes but cannot read them.
        Configure({PicLoader::kMode | Platform::kSpiModeClockIdleHigh, 200000});
        break;
    case Unseen::ClockTooFast:
        Configure({PicLoader::kMode, 1000001});
        break;
    }
    EXPECT_EQ(Exchange(EraseFrame(), select), kSilent);
    Platform::Delay(500);
    EXPECT_EQ(Exchange(PollFrame(EraseFrame()), select), kSilent);
    EXPECT_EQ(pic_->Erases(), 0);
    // Frames the chip saw but could not read are counted; the others never reached it.
    const bool unreadable = condition == Unseen::WrongMode || condition == Unseen::ClockTooFast;
    // Only a wrong mode or clock lets the erase frame and its poll reach the chip unreadable,
    // giving two ignored frames.
    EXPECT_EQ(pic_->FramesIgnored(), unreadable ? 2 : 0);
    EXPECT_EQ(pic_->InLoader(), condition != Unseen::NoResetPulse);
}

std::string UnseenName(const ::testing::TestParamInfo<Unseen>& info)
{
    static const char* const names[] = {"NoResetPulse", "NotSelected", "SelectNotAnOutput",
                                        "HeldInReset",  "WrongMode",   "ClockTooFast"};
    // Indexed by the enum's value, so this list must stay in the enum's order.
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Conditions, PicLoaderUnseenTest,
                         ::testing::Values(Unseen::NoResetPulse, Unseen::NotSelected, Unseen::SelectNotAnOutput,
                                           Unseen::HeldInReset, Unseen::WrongMode, Unseen::ClockTooFast),
                         UnseenName);

TEST_F(PicLoaderTest, ErasedWrittenAndVerifiedImageIsInFlashAndFile)
{
    PulseReset();
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));

    // Blocks need not be aligned to 256 bytes.
    const std::vector<uint16_t> addresses = {0x2400, 0x2500, 0x2610};
    // Expected image: erased flash is all 0xFF, overwritten by each block at its address.
    Bytes expected(PicLoader::kFlashSize, 0xFF);
    // One running CRC over all blocks in write order, seeded 0xFFFF, is what the verify frame must
    // carry; the count is three blocks of 256 bytes.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Seeds 1, 51 and 101, so the third block at 0x2610 is Block(101).
        const Bytes data = Block(static_cast<uint8_t>(i * 50 + 1));
        EXPECT_EQ(Ask(WriteFrame(addresses[i], data)), kOk);
        std::copy(data.begin(), data.end(), expected.begin() + addresses[i]);
        crc = Crc16(data, crc);
    }
    EXPECT_EQ(Ask(VerifyFrame(crc, 3 * 256)), Reply(0x33, '>', '>'));

    EXPECT_EQ(pic_->Erases(), 1);
    EXPECT_EQ(pic_->BlocksWritten(), addresses);
    ASSERT_EQ(pic_->Verifies().size(), 1u);
    EXPECT_TRUE(pic_->Verifies()[0].accepted);
    EXPECT_EQ(pic_->Flash(), expected);
    EXPECT_EQ(pic_->FlashAt(0x2610, 256), Block(101));
    // The flash is also written out to the loader's file, which must match byte for byte.
    EXPECT_EQ(FlashFile(), expected);
}

TEST_F(PicLoaderTest, WriteOnlyClearsBitsUntilTheNextErase)
{
    PulseReset();
    EXPECT_EQ(Ask(WriteFrame(0x3000, Bytes(256, 0x0F))), kOk);
    EXPECT_EQ(Ask(WriteFrame(0x3000, Bytes(256, 0x3C))), kOk);
    // Flash writes AND into the cell: 0x0F then 0x3C leaves 0x0F & 0x3C = 0x0C, and only an erase
    // sets the bits back to 0xFF.
    EXPECT_EQ(pic_->FlashAt(0x3000, 256), Bytes(256, 0x0C));
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
    EXPECT_EQ(pic_->FlashAt(0x3000, 256), Bytes(256, 0xFF));
    EXPECT_EQ(FlashFile(), pic_->Flash());
}

TEST_F(PicLoaderTest, VerifyAcceptsOnlyItsOwnCrcAndCount)
{
    struct Case {
        const char* name;
        uint16_t crcChange;
        uint16_t countChange;
        bool refuseAll;
        bool accepted;
    };
    const Case cases[] = {
        {"matching", 0, 0, false, true},
        {"other CRC", 1, 0, false, false},
        {"other count", 0, 256, false, false},
        {"matching, every verify refused", 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a reset pulse, which restarts the chip's CRC and count, so cases
        // do not add to one another.
        PulseReset();
        // When set, the loader refuses even a matching verify; clearing it in the other cases
        // undoes the previous case's setting.
        pic_->RefuseVerifies(c.refuseAll);
        EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
        EXPECT_EQ(Ask(WriteFrame(0x2400, Block(9))), kOk);
        // XOR with 1 flips the lowest bit, giving a CRC one bit off the true one.
        const uint16_t crc = static_cast<uint16_t>(Crc16(Block(9)) ^ c.crcChange);
        const Bytes answer = Ask(VerifyFrame(crc, static_cast<uint16_t>(256 + c.countChange)));
        EXPECT_EQ(answer, c.accepted ? Reply(0x33, '>', '>') : Reply(0x33, '!', '!'));
        ASSERT_FALSE(pic_->Verifies().empty());
        EXPECT_EQ(pic_->Verifies().back().accepted, c.accepted);
    }
}

TEST_F(PicLoaderTest, PollIsAnsweredBusyUntilTheWorkIsDoneThenRepeatedly)
{
    struct Case {
        const char* name;
        Bytes request;
        int processing;  // 0: the default
        int early;
        int late;
        Bytes answer;
    };
    const Case cases[] = {
        {"erase, default 400 ms", EraseFrame(), 0, 390, 20, Reply(0x31, 'O', 'K')},
        {"write taking 50 ms", WriteFrame(0x2400, Block(3)), 50, 20, 40, kOk},
    };
    PulseReset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.processing) {
            // The processing time is set per request code, here the write's 0x32.
            pic_->SetProcessingTime(c.request[0], std::chrono::milliseconds(c.processing));
        }
        // Polled before the work is done (390 ms of a 400 ms erase, 20 ms of a 50 ms write), the
        // answer is the busy code with zero data.
        const Bytes busy = Ask(c.request, c.early);
        EXPECT_NE(busy[0], c.request[0]);
        EXPECT_EQ(busy, Reply(PicLoader::kBusyCode, 0, 0));
        // 390 + 20 ms passes the 400 ms erase, and 20 + 40 ms passes the 50 ms write.
        Platform::Delay(c.late);
        EXPECT_EQ(Exchange(PollFrame(c.request)), c.answer);
        // A finished answer is repeated for every poll until another request replaces it.
        EXPECT_EQ(Exchange(PollFrame(c.request)), c.answer);
    }
}

TEST_F(PicLoaderTest, InjectedFaultsSpoilTheNextAnswersOnly)
{
    using Fault = PicLoader::ReplyFault;
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {{"bad CRC", Fault::BadCrc}, {"wrong echo", Fault::WrongEcho}, {"silence", Fault::Silence}};
    PulseReset();
    const Bytes request = QueryFrame(0x04);
    const Bytes good = Reply(0x04, 0x01, 0x02);
    EXPECT_EQ(Ask(request, 10), good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault spoils only the next two answers; the poll after them gets the good answer
        // again.
        pic_->InjectFault(c.fault, 2);
        for (int i = 0; i < 2; ++i) {
            const Bytes spoilt = Exchange(PollFrame(request));
            // The CRC is in bytes 3 and 4, high byte first.
            const uint16_t crc = static_cast<uint16_t>(spoilt[3] << 8 | spoilt[4]);
            switch (c.fault) {
            case Fault::BadCrc:
                EXPECT_EQ(Bytes(spoilt.begin(), spoilt.begin() + 3), Bytes(good.begin(), good.begin() + 3));
                EXPECT_NE(crc, Crc16(spoilt.data(), 3));
                break;
            case Fault::WrongEcho:
                EXPECT_NE(spoilt[0], 0x04);
                EXPECT_EQ(crc, Crc16(spoilt.data(), 3));
                break;
            case Fault::Silence:
                EXPECT_EQ(spoilt, kSilent);
                break;
            }
        }
        EXPECT_EQ(Exchange(PollFrame(request)), good);
    }
}

TEST_F(PicLoaderTest, DamagedOrUnknownFramesAreIgnored)
{
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes badCrc = EraseFrame();
    // Flips the lowest bit of the CRC's low byte, so the frame no longer checks.
    badCrc.back() ^= 0x01;
    const Case cases[] = {
        {"bad CRC", badCrc},
        {"byte 1 not 0xAA", Framed({0x31, 0xAB, 0xB0})},
        {"erase too long", Framed({0x31, 0xAA, 0xB0, 0x00})},
        {"erase with other data", Framed({0x31, 0xAA, 0xB1})},
        {"unknown code", Framed({0x40, 0xAA, 0xB0})},
        {"write with other fixed bytes", WriteFrame(0x2400, Bytes(256, 0xFF), 0x02)},
        {"write cut short", Framed({0x32, 0xAA, 0x24, 0x00, 0x01, 0x00, 0x00})},
    };
    PulseReset();
    const Bytes write = WriteFrame(0x2400, Bytes(256, 0x00));
    EXPECT_EQ(Ask(write), kOk);
    int ignored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ignored frame is still clocked through: the chip sends 0xFF for each byte but does
        // not act on it.
        EXPECT_EQ(Exchange(c.frame), Bytes(c.frame.size(), 0xFF));
        EXPECT_EQ(pic_->FramesIgnored(), ++ignored);
        // Nothing was done, and the write before is still the request a poll is answered for.
        EXPECT_EQ(pic_->Erases(), 0);
        EXPECT_EQ(pic_->BlocksWritten().size(), 1u);
        EXPECT_EQ(pic_->FlashAt(0x2400, 256), Bytes(256, 0x00));
        // The poll still gets the answer to the accepted write before the ignored frames.
        EXPECT_EQ(Exchange(PollFrame(write)), kOk);
    }
}

TEST_F(PicLoaderTest, WritesOutsideTheApplicationFlashAreRefused)
{
    struct Case {
        uint16_t address;
        bool written;
    };
    // The application area starts at 0x2400; a block at 0xFF00 ends exactly at 0xFFFF, while one
    // at 0xFF01 would run one byte past the 64 KiB flash.
    const Case cases[] = {{0x0000, false}, {0x23FF, false}, {0x2400, true}, {0xFF00, true}, {0xFF01, false}};
    PulseReset();
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
    uint16_t crc = 0xFFFF;
    uint16_t count = 0;
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Bytes data(256, 0x00);
        // Refused writes are answered 0x32 '!' '!' and counted by WritesRefused.
        EXPECT_EQ(Ask(WriteFrame(c.address, data)), c.written ? kOk : Reply(0x32, '!', '!'));
        if (c.written) {
            crc = Crc16(data, crc);
            count = static_cast<uint16_t>(count + 256);
        } else {
            ++refused;
        }
        EXPECT_EQ(pic_->WritesRefused(), refused);
    }
    // The area below 0x2400 stays erased, since every refused block lies there or past the end.
    EXPECT_EQ(pic_->FlashAt(0x0000, 0x2400), Bytes(0x2400, 0xFF));
    EXPECT_EQ(pic_->BlocksWritten(), (std::vector<uint16_t>{0x2400, 0xFF00}));
    // Refused blocks are not in the chip's CRC and count.
    EXPECT_EQ(Ask(VerifyFrame(crc, count)), Reply(0x33, '>', '>'));
}

TEST_F(PicLoaderTest, PollFrameOfAnEraseOrQueryIsTheQuery8OnlyWhenItPollsNothing)
{
    PulseReset();
    // Gives query 0x08 the value 0x1234, returned as high byte then low byte.
    pic_->SetQueryValue(0x08, 0x1234);
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
    // "08 AA B0" polls the erase, the current request.
    EXPECT_EQ(Exchange(QueryFrame(0x08)), Reply(0x31, 'O', 'K'));
    // After a write it polls nothing, so it is the query 0x08 and then polls the query.
    EXPECT_EQ(Ask(WriteFrame(0x2400, Block(1))), kOk);
    // After a write, "08 AA B0" matches no current request, so it is taken as query 0x08, and the
    // next poll gets 0x12 0x34.
    EXPECT_EQ(Ask(QueryFrame(0x08)), Reply(0x08, 0x12, 0x34));
    EXPECT_EQ(pic_->FramesIgnored(), 0);
}

TEST_F(PicLoaderTest, ResetPulseForgetsTheAnswerAndRestartsCrcAndCount)
{
    PulseReset();
    const Bytes write = WriteFrame(0x2400, Block(5));
    EXPECT_EQ(Ask(write), kOk);
    PulseReset();
    EXPECT_EQ(pic_->ResetsSeen(), 2);
    // After the reset the chip holds no answer, so the poll of the earlier write gets silence.
    EXPECT_EQ(Exchange(PollFrame(write)), kSilent);
    // 0xFFFF and 0 are the CRC seed and an empty count, which a verify right after a reset
    // matches.
    EXPECT_EQ(Ask(VerifyFrame(0xFFFF, 0)), Reply(0x33, '>', '>'));
    // A reset does not touch the flash.
    EXPECT_EQ(pic_->FlashAt(0x2400, 256), Block(5));
}

TEST_F(PicLoaderTest, FlashFileSurvivesARebootAndTheLoaderAreaAnErase)
{
    // Flash as an earlier run left it: loader area and application both written.
    Bytes earlier(PicLoader::kFlashSize, 0x00);
    // Below kApplicationStart is the loader area, filled with 0x5A; the application area holds
    // 0x00.
    std::fill(earlier.begin(), earlier.begin() + PicLoader::kApplicationStart, 0x5A);
    WriteFile(PicLoader::kFlashFile, std::string(earlier.begin(), earlier.end()));
    // Clears the simulation so that no PIC is installed until Boot installs one that reads the
    // file.
    Platform::ResetSimulation();
    EXPECT_EQ(PicLoader::Installed(), nullptr);
    Boot();
    EXPECT_EQ(PicLoader::Installed(), pic_);
    EXPECT_EQ(pic_->Flash(), earlier);

    PulseReset();
    // The erase resets only the application area: the loader area keeps 0x5A and 0x7F00 goes from
    // 0x00 to 0xFF.
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
    EXPECT_EQ(Ask(WriteFrame(0x8000, Block(7))), kOk);
    const Bytes flashed = pic_->Flash();
    EXPECT_EQ(Bytes(flashed.begin(), flashed.begin() + PicLoader::kApplicationStart),
              Bytes(PicLoader::kApplicationStart, 0x5A));
    EXPECT_EQ(pic_->FlashAt(0x7F00, 256), Bytes(256, 0xFF));

    // The next boot finds it as it was left, and the PIC runs its application again.
    Platform::ResetSimulation();
    Boot();
    // A fresh boot leaves the PIC running its application until a reset pulse starts the loader.
    EXPECT_FALSE(pic_->InLoader());
    EXPECT_EQ(pic_->Flash(), flashed);
    EXPECT_EQ(FlashFile(), flashed);
}

TEST_F(PicLoaderTest, FlashFileOfTheWrongSizeIsReportedAndIgnored)
{
    // 100 bytes instead of the 65536 the flash needs, so the file is reported on stderr and the
    // flash starts erased.
    WriteFile(PicLoader::kFlashFile, std::string(100, '\0'));
    Platform::ResetSimulation();
    ::testing::internal::CaptureStderr();
    Boot();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("pic-flash.bin: 100 bytes, not 65536"), std::string::npos) << errors;
    EXPECT_EQ(pic_->Flash(), Bytes(PicLoader::kFlashSize, 0xFF));
}

TEST_F(PicLoaderTest, PowerHoldStillSwitchesOffBesideThePicsPins)
{
    Platform::PowerCircuit::Install();
    // The power hold is driven high first, so the device stays on while the PIC's pins change
    // beside it.
    SetPins(kOutput, kPowerHoldPin, true);
    PulseReset();
    EXPECT_EQ(Ask(EraseFrame(), 500), Reply(0x31, 'O', 'K'));
    EXPECT_FALSE(Platform::PowerCircuit::IsOff());
    // Only the pulse counts as a reset; changing the power hold bit does not.
    EXPECT_EQ(pic_->ResetsSeen(), 1);

    SetPins(kOutput, kPowerHoldPin, false);
    EXPECT_TRUE(Platform::PowerCircuit::IsOff());
    EXPECT_EQ(pic_->ResetsSeen(), 1);
}

}  // namespace
