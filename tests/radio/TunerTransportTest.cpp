// The receiver's I2C transport: request layout, the clear-to-send wait in virtual time, the
// settling time per opcode, failure messages and the limits of the buffers.

#include "tests/radio/TunerTest.h"

#include "platform/Devices.h"
#include "platform/I2c.h"
#include "platform/simulation/PowerChip.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace RadioTests {
namespace {

using Platform::I2CBus;
using Platform::TunerChip;

class TunerTransportTest : public TunerTest {};

// A four-byte command with a four-byte response makes three transfers. Each is logged with a
// 16-byte header plus its full buffer, whatever it carries: 16 + 64 = 80 for a receive and 16 +
// 128 = 144 for a send.
TEST_F(TunerTransportTest, PollsStatusSendsAndReadsTheResponseWithSixteenByteHeaders)
{
    Si4743Tuner tuner;
    const uint8_t command[4] = {0x13, 0x00, 0x01, 0x02};
    uint8_t response[4] = {};
    ASSERT_EQ(tuner.SendCommand(command, sizeof command, response, sizeof response), 0);

    std::vector<I2CBus::Transfer> transfers = Transfers();
    ASSERT_EQ(transfers.size(), 3u);
    // Clear-to-send poll (one byte), the command, the response.
    const I2CBus::Direction expected[3] = {I2CBus::Direction::Receive, I2CBus::Direction::Send,
                                           I2CBus::Direction::Receive};
    const size_t bufferSizes[3] = {80, 144, 80};
    for (size_t i = 0; i < transfers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transfers[i].direction, expected[i]);
        EXPECT_EQ(transfers[i].address, 0x63u);
        EXPECT_EQ(transfers[i].format, 2u);
        EXPECT_TRUE(transfers[i].stop);
        EXPECT_EQ(transfers[i].length, bufferSizes[i]);
        EXPECT_EQ(transfers[i].result, 0);
    }
    // The poll carries one status byte, the send carries the command unchanged, and the response
    // carries exactly the four bytes asked for. The response's status byte has the clear-to-send
    // bit set.
    EXPECT_EQ(transfers[0].bytes.size(), 1u);
    EXPECT_EQ(transfers[1].bytes, Command(command, command + 4));
    EXPECT_EQ(transfers[2].bytes.size(), 4u);
    EXPECT_EQ(response[0] & TunerChip::kClearToSend, TunerChip::kClearToSend);
}

TEST_F(TunerTransportTest, ResponseLengthZeroReadsNothingAfterTheCommand)
{
    Si4743Tuner tuner;
    const uint8_t command[1] = {0x14};
    // With a null buffer and length 0, only the poll and the send happen.
    ASSERT_EQ(tuner.SendCommand(command, 1, nullptr, 0), 0);
    std::vector<I2CBus::Transfer> transfers = Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers.back().direction, I2CBus::Direction::Send);
}

struct ClearToSendCase {
    const char* name;
    // Number of status reads for which the chip holds clear-to-send back.
    int heldReads;
    // Expected status polls, one more than heldReads.
    size_t polls;
    int64_t milliseconds;  // the polls' sleeps plus GET_INT_STATUS's 1 ms settling
};

class TunerClearToSendTest : public TunerTest, public ::testing::WithParamInterface<ClearToSendCase> {};

TEST_P(TunerClearToSendTest, PollsEveryMillisecondUntilTheChipIsReady)
{
    const ClearToSendCase& c = GetParam();
    Si4743Tuner tuner;
    chip_->HoldClearToSend(c.heldReads);
    uint8_t status = 0;
    ASSERT_EQ(tuner.SendCommand(0x14, &status, 1), 0);
    // The extra receive is the command's response. E.g. 5 held reads give 6 polls and 7 receives,
    // and 5 ms of sleeps plus 1 ms of settling.
    EXPECT_EQ(Receives(), c.polls + 1);
    EXPECT_EQ(Sends().size(), 1u);
    EXPECT_EQ(ElapsedMilliseconds(), c.milliseconds);
}

// The last case holds 1000 reads and still succeeds at 1001 ms, so the wait gives up only after a
// full second of polls.
INSTANTIATE_TEST_SUITE_P(Polls, TunerClearToSendTest,
                         ::testing::Values(ClearToSendCase{"ReadyAtOnce", 0, 1, 1},
                                           ClearToSendCase{"ReadyAfterFivePolls", 5, 6, 6},
                                           ClearToSendCase{"ReadyJustInTime", 1000, 1001, 1001}),
                         [](const ::testing::TestParamInfo<ClearToSendCase>& info) { return info.param.name; });

// A chip that never raises CTS, and one whose status cannot be read: a little more than one
// second of polls, then -1 without the command going out.
struct NeverReadyCase {
    const char* name;
    // When set, every read fails with EIO instead of CTS being held back forever.
    bool readsFail;
    // Text expected on standard output once per poll; it is empty when nothing is printed.
    const char* messagePerPoll;
};

class TunerNeverReadyTest : public TunerTest, public ::testing::WithParamInterface<NeverReadyCase> {};

TEST_P(TunerNeverReadyTest, GivesUpAfterOneSecondWithoutSending)
{
    const NeverReadyCase& c = GetParam();
    Si4743Tuner tuner;
    if (c.readsFail) {
        chip_->FailReads(EIO);
    } else {
        chip_->HoldClearToSend(TunerChip::kNever);
    }
    TestSupport::StdoutCapture output;
    const uint8_t command[5] = {0x20, 0x00, 0x27, 0x06, 0x00};
    uint8_t status = 0;
    EXPECT_EQ(tuner.SendCommand(command, sizeof command, &status, 1), -1);
    std::string text = output.Text();

    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(chip_->Commands().empty());
    // Every receive here is a poll, since no command went out. The bounds allow one to three polls
    // past the 1000 of a full second.
    const size_t polls = Receives();
    EXPECT_GT(polls, 1000u);
    EXPECT_LE(polls, 1003u);
    EXPECT_GT(ElapsedMilliseconds(), 1000);
    EXPECT_LE(ElapsedMilliseconds(), 1002);
    std::string expected;
    // An empty message ends the loop at once, so that case expects no output at all.
    for (size_t i = 0; i < polls && *c.messagePerPoll; ++i) {
        expected += c.messagePerPoll;
    }
    EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Chips, TunerNeverReadyTest,
                         ::testing::Values(NeverReadyCase{"NeverClearToSend", false, ""},
                                           NeverReadyCase{"StatusReadsFail", true, "I2C read failed: addr = 63 \n"}),
                         [](const ::testing::TestParamInfo<NeverReadyCase>& info) { return info.param.name; });

struct SettlingCase {
    // Opcode sent alone, with a one-byte response.
    uint8_t opcode;
    // Expected elapsed time. The chip raises CTS at once, so this is the settling time alone.
    int64_t milliseconds;
};

class TunerSettlingTest : public TunerTest, public ::testing::WithParamInterface<SettlingCase> {};

// Elapsed time counts only the sleep after the response, e.g. 110 ms after opcode 0x01, 250 ms
// after 0x50 and 1 ms after 0x13.
TEST_P(TunerSettlingTest, SleepsTheOpcodesSettlingTimeAfterTheResponse)
{
    const SettlingCase& c = GetParam();
    Si4743Tuner tuner;
    uint8_t status = 0;
    ASSERT_EQ(tuner.SendCommand(c.opcode, &status, 1), 0);
    EXPECT_EQ(ElapsedMilliseconds(), c.milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Opcodes, TunerSettlingTest,
                         ::testing::Values(SettlingCase{0x01, 110}, SettlingCase{0x12, 10}, SettlingCase{0x20, 60},
                                           SettlingCase{0x21, 60}, SettlingCase{0x40, 80}, SettlingCase{0x41, 80},
                                           SettlingCase{0x50, 250}, SettlingCase{0x24, 1}, SettlingCase{0x13, 1},
                                           SettlingCase{0x52, 1}),
                         [](const ::testing::TestParamInfo<SettlingCase>& info) {
                             // Names each case by its opcode in two hex digits, e.g. Opcode50.
                             char name[16];
                             std::snprintf(name, sizeof name, "Opcode%02X", info.param.opcode);
                             return std::string(name);
                         });

// FailWrites arms EIO for sends whose opcode is 0x20. SendCommand returns that errno rather than
// -1 and prints the address and the first byte in hex.
TEST_F(TunerTransportTest, AFailedSendPrintsTheOpcodeAndEndsTheCommand)
{
    Si4743Tuner tuner;
    chip_->FailWrites(0x20, EIO);
    TestSupport::StdoutCapture output;
    const uint8_t command[5] = {0x20, 0x00, 0x27, 0x06, 0x00};
    uint8_t status = 0;
    EXPECT_EQ(tuner.SendCommand(command, sizeof command, &status, 1), EIO);
    EXPECT_EQ(output.Text(), "I2C write failed: addr = 63 reg = 20\n");
    // No response read and no settling after a failed send.
    EXPECT_EQ(Receives(), 1u);
    // Zero elapsed time also shows that the poll found CTS at once, with no sleep.
    EXPECT_EQ(ElapsedMilliseconds(), 0);
}

TEST_F(TunerTransportTest, ABusThatDidNotOpenFailsEveryRequestWithItsMessage)
{
    // The bus is unregistered before the tuner is built, so the tuner's open fails. Each later
    // request then prints its failure and returns nonzero.
    Platform::DeviceRegistry::Unregister(TunerChip::kBusPath);
    Si4743Tuner tuner;
    TestSupport::StdoutCapture output;
    const uint8_t byte = 0x11;
    uint8_t read = 0;
    EXPECT_NE(tuner.I2CWrite(&byte, 1), 0);
    EXPECT_NE(tuner.I2CRead(&read, 1), 0);
    // A write names its first byte as the register; a read prints an empty register field.
    EXPECT_EQ(output.Text(), "I2C write failed: addr = 63 reg = 11\nI2C read failed: addr = 63 \n");
}

// Requests beyond the 128-byte send and 64-byte receive buffers are refused before any transfer.
TEST_F(TunerTransportTest, RefusesTransfersLargerThanTheBuffers)
{
    // Each refused request returns EINVAL and logs no transfer. Lengths 129 and 65 are one past
    // the buffers, and 0 is refused too. SendCommand applies the same limits to its command and
    // its response.
    Si4743Tuner tuner;
    std::vector<uint8_t> big(200, 0x16);
    std::vector<uint8_t> response(100, 0xAB);
    EXPECT_EQ(tuner.I2CWrite(big.data(), 129), EINVAL);
    EXPECT_EQ(tuner.I2CWrite(big.data(), 0), EINVAL);
    EXPECT_EQ(tuner.I2CRead(response.data(), 65), EINVAL);
    EXPECT_EQ(tuner.I2CRead(response.data(), 0), EINVAL);
    EXPECT_EQ(tuner.SendCommand(big.data(), 129, response.data(), 1), EINVAL);
    EXPECT_EQ(tuner.SendCommand(big.data(), 8, response.data(), 65), EINVAL);
    EXPECT_TRUE(Transfers().empty());
    // Byte 64 keeps its fill, so the refused 65-byte reads wrote nothing there.
    EXPECT_EQ(response[64], 0xAB);

    // Lengths equal to the buffer sizes are accepted.
    EXPECT_EQ(tuner.I2CWrite(big.data(), 128), 0);
    EXPECT_EQ(tuner.I2CRead(response.data(), 64), 0);
}

// The bus's receive request on its own: a chip that only takes writes does not acknowledge a
// read, and the bus logs it with its buffer size; a receive longer than its buffer is refused.
TEST_F(TunerTransportTest, TheBusReceivesOnlyFromChipsThatAnswerReads)
{
    // The power chip is attached to the tuner's bus, so this request shows up in the same transfer
    // log.
    bus_->Attach(Platform::PowerChip::kAddress, std::make_shared<Platform::PowerChip>());
    int descriptor = Platform::Open(TunerChip::kBusPath, O_RDWR);
    ASSERT_GE(descriptor, 0);
    uint8_t buffer[16 + 4] = {};
    // The header is copied to the front of the 20-byte buffer, with a length of 4 for the payload
    // that follows it.
    Platform::I2cTransferHeader header{Platform::PowerChip::kAddress, Platform::kI2cAddress7Bit, 4, 1};
    std::memcpy(buffer, &header, sizeof header);
    EXPECT_EQ(Platform::Devctl(descriptor, Platform::kI2cReceiveCommand, buffer, sizeof buffer, nullptr), EIO);
    header.length = 5;
    std::memcpy(buffer, &header, sizeof header);
    // A 5-byte length does not fit the 4 bytes after the header. The bus refuses it with EINVAL
    // without logging it, which is why only one transfer is checked below.
    EXPECT_EQ(Platform::Devctl(descriptor, Platform::kI2cReceiveCommand, buffer, sizeof buffer, nullptr), EINVAL);
    Platform::Close(descriptor);

    std::vector<I2CBus::Transfer> transfers = Transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].direction, I2CBus::Direction::Receive);
    EXPECT_EQ(transfers[0].address, Platform::PowerChip::kAddress);
    EXPECT_EQ(transfers[0].result, EIO);
    // The logged length is the whole request, header included: 20 bytes, with nothing received.
    EXPECT_EQ(transfers[0].length, sizeof buffer);
    EXPECT_TRUE(transfers[0].bytes.empty());
}

}  // namespace
}  // namespace RadioTests
