// Requests and their polls in virtual time: which replies confirm a request, how many polls a
// request gets, the pauses before requests and polls, and what an unconfirmed step does to a run.

#include "tests/pic/PicTest.h"

#include "bootloader/install/PicFlasher.h"


namespace PicTests {
namespace {

using Answer = ScriptedPic::Answer;
using std::chrono::milliseconds;

// A confirming reply to code 0x04: the code, two data bytes and a good CRC. kWrongCode gets its
// CRC from Reply as well, so only its code differs from the request.
const Bytes kGood = ScriptedPic::Reply(0x04, 0x12, 0x34);
const Bytes kWrongCode = ScriptedPic::Reply(0x05, 0x12, 0x34);
// Flips bit 7 of byte 3, the CRC's high byte, so the code and data still match but the CRC check
// fails.
const Bytes kBadCrc = [] {
    Bytes reply = kGood;
    reply[3] ^= 0x80;
    return reply;
}();

// One run of PicSpiTransmit: the tries it is given, the replies queued for its polls, the return
// it must give and how many polls it must send.
struct TransmitCase {
    const char* name;
    int tries;
    std::vector<Bytes> replies;  // of the polls, in order
    int result;
    size_t polls;
};

void PrintTo(const TransmitCase& c, std::ostream* out) { *out << c.name; }

// As the table shows, n tries send the request and at most n - 1 polls: 3 tries give up to 2
// polls, 5 give 4, and 1 or fewer give none and return 0. A reply queued past the last poll is
// never read.
const TransmitCase kTransmits[] = {
    {"FirstPollConfirms", 3, {kGood}, 1, 1},
    {"WrongCodeThenGood", 3, {kWrongCode, kGood}, 1, 2},
    {"BadCrcThenGood", 3, {kBadCrc, kGood}, 1, 2},
    {"TwoWrongPollsFail", 3, {kWrongCode, kBadCrc, kGood}, 0, 2},
    {"NobodyAnswering", 3, {Bytes(5, 0xFF), Bytes(5, 0xFF), kGood}, 0, 2},
    {"MoreTriesMorePolls", 5, {kWrongCode, kBadCrc, kWrongCode, kGood}, 1, 4},
    {"OneTryIsTheRequestAlone", 1, {kGood}, 0, 0},
    {"ZeroTriesEndAtOnce", 0, {kGood}, 0, 0},
    {"NegativeTriesEndAtOnce", -2, {kGood}, 0, 0},
};

class PicTransmitTest : public PicTest, public ::testing::WithParamInterface<TransmitCase> {};

TEST_P(PicTransmitTest, PollsUntilAConfirmingReplyOrTheTriesRunOut)
{
    const TransmitCase& c = GetParam();
    ASSERT_GT(Open(), 0);
    // Queued replies answer polls in order whatever the request's code, so each case scripts its
    // polls exactly.
    for (const Bytes& reply : c.replies) {
        bus_->pic->QueueReply(reply);
    }
    // Only the code and two data bytes are filled in; the transmit writes the CRC into bytes 3 and
    // 4, as the first exchange shows.
    uint8_t frame[5] = {0x04, 0xAA, 0xB0};
    uint8_t reply[5] = {};
    const auto start = Elapsed();
    TestSupport::StdoutCapture capture;
    // The last argument, 20, shows up below as the gap before every poll.
    EXPECT_EQ(c.result, Boot::PicSpiTransmit(descriptor_, frame, reply, c.tries, 3, 20));
    capture.Text();

    const auto exchanges = bus_->pic->Exchanges();
    // The request goes out even with zero or negative tries, so there are always 1 + polls
    // exchanges.
    ASSERT_EQ(1 + c.polls, exchanges.size());
    EXPECT_EQ((Bytes{0x04, 0xAA, 0xB0, 0x15, 0x4F}), exchanges[0].sent);
    // The time spent is 20 ms per poll and nothing else: 2 polls take 40 ms, and a case without
    // polls takes none.
    EXPECT_EQ(Elapsed() - start, milliseconds(20) * static_cast<int>(c.polls));
    for (size_t i = 1; i < exchanges.size(); ++i) {
        EXPECT_TRUE(exchanges[i].poll);
        // Every poll carries code 0x08, the request's two bytes 0xAA 0xB0 and its own CRC.
        EXPECT_EQ((Bytes{0x08, 0xAA, 0xB0, 0x16, 0x8F}), exchanges[i].sent);
        EXPECT_EQ(milliseconds(20), exchanges[i].at - exchanges[i - 1].at);
    }
    // The reply buffer must hold the confirming reply only when the transmit succeeded.
    if (c.result == 1) {
        EXPECT_EQ(kGood, Bytes(reply, reply + 5));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, PicTransmitTest, ::testing::ValuesIn(kTransmits),
                         [](const ::testing::TestParamInfo<TransmitCase>& info) { return info.param.name; });

// A query function, the request code it must send and the pause expected between its request and
// its poll.
struct QueryCase {
    const char* name;
    int (*query)(int, uint16_t*);
    uint8_t code;
    int pollDelayMs;
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

// Code4 is polled after 10 ms; the other three are polled after 20 ms.
const QueryCase kQueries[] = {
    {"Code4", Boot::PicQueryCode4, 0x04, 10},
    {"Code2", Boot::PicQueryCode2, 0x02, 20},
    {"Code18", Boot::PicQueryCode18, 0x12, 20},
    {"Code8", Boot::PicQueryCode8, 0x08, 20},
};

class PicQueryTest : public PicTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(PicQueryTest, SendsItsCodeAfterAPauseAndReadsTheReplyHighByteFirst)
{
    const QueryCase& c = GetParam();
    ASSERT_GT(Open(), 0);
    // The time is taken after Open, so the 10 ms pause before the request is measured inside the
    // query call.
    const auto start = Platform::Clock::Monotonic();
    // The poll's answer carries 0xBE then 0xEF, which the query must join high byte first into
    // 0xBEEF.
    bus_->pic->SetReplyData(c.code, 0xBE, 0xEF);
    uint16_t value = 0;
    TestSupport::StdoutCapture capture;
    EXPECT_EQ(1, c.query(descriptor_, &value));
    EXPECT_EQ(0xBEEF, value);
    const auto exchanges = bus_->pic->Exchanges();
    ASSERT_EQ(2u, exchanges.size());
    // Bytes 3 and 4 of the request are the Modbus CRC of its first three bytes, high byte first.
    const uint16_t crc = ModbusCrc({c.code, 0xAA, 0xB0});
    EXPECT_EQ((Bytes{c.code, 0xAA, 0xB0, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}),
              exchanges[0].sent);
    EXPECT_EQ(milliseconds(10), exchanges[0].at - start);
    EXPECT_EQ(milliseconds(c.pollDelayMs), exchanges[1].at - exchanges[0].at);

    // Unconfirmed: -1 and the value cleared.
    bus_->pic->SetAnswer(c.code, Answer::BadCrc);
    // A nonzero start value shows that the failed query writes 0 rather than leaving the value as
    // it was.
    value = 0x5555;
    // With BadCrc every poll fails the check, so the query runs out of polls and returns -1.
    EXPECT_EQ(-1, c.query(descriptor_, &value));
    EXPECT_EQ(0, value);
    EXPECT_NE(std::string::npos, capture.Text().find("Error Req Command"));
}

INSTANTIATE_TEST_SUITE_P(Queries, PicQueryTest, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// Two 16-byte data records at separate addresses, so Program sends two write requests.
const std::string kTwoBlocks = HexImage({DataRecord(0x2400, Pattern(16, 1)), DataRecord(0x3000, Pattern(16, 2))});

TEST_F(PicTest, RequestsWaitBeforeTheyGoAndTheirPollsWaitTheirDelay)
{
    ASSERT_GT(Open(), 0);
    const auto start = Platform::Clock::Monotonic();
    ASSERT_EQ(1, Program(kTwoBlocks));
    const auto exchanges = bus_->pic->Exchanges();
    // Erase and poll, two writes and polls, verification and poll.
    ASSERT_EQ(8u, exchanges.size());
    // Start is taken after Open, so the first request, the erase, goes out 10 ms into Program.
    EXPECT_EQ(milliseconds(10), exchanges[0].at - start);
    // The erase's poll waits 500 ms; the polls of the two writes and of the verification, at
    // exchanges 3, 5 and 7, wait 20 ms.
    EXPECT_EQ(milliseconds(500), exchanges[1].at - exchanges[0].at);
    for (size_t poll : {3, 5, 7}) {
        EXPECT_EQ(milliseconds(20), exchanges[poll].at - exchanges[poll - 1].at) << poll;
    }
}

TEST_F(PicTest, AnUnconfirmedEraseStopsTheRunBeforeAnyWrite)
{
    // Set before Open: answers are kept per code, so the erase gets WrongCode whenever it is sent.
    bus_->pic->SetAnswer(Boot::kPicEraseCode, Answer::WrongCode);
    ASSERT_GT(Open(), 0);
    const auto start = Elapsed();
    EXPECT_EQ(-1, Program(kTwoBlocks));
    EXPECT_NE(std::string::npos, output_.find("FLASH erase error")) << output_;
    // The request and its two polls, then a second's pause.
    EXPECT_EQ(3u, bus_->pic->Exchanges().size());
    // 10 ms before the request, 500 ms before each of its two polls, then the 1000 ms pause before
    // Program returns -1.
    EXPECT_EQ(milliseconds(10 + 500 + 500 + 1000), Elapsed() - start);
}

TEST_F(PicTest, AnUnconfirmedBlockDoesNotStopTheRun)
{
    bus_->pic->SetAnswer(Boot::kPicWriteCode, Answer::BadCrc);
    // No Open here: Program opens the link itself. Every write fails its polls, yet the run
    // returns 1.
    EXPECT_EQ(1, Program(kTwoBlocks));
    EXPECT_EQ(2u, bus_->Blocks().size());
    const Bytes verify = bus_->VerifyFrame();
    ASSERT_EQ(12u, verify.size());
    // Both blocks count in the verification all the same.
    EXPECT_EQ((Bytes{0x02, 0x00}), Bytes(verify.begin() + 8, verify.begin() + 10));
    EXPECT_NE(std::string::npos, output_.find("Failed to write flash")) << output_;
}

// A verification run: how its polls are answered, the two data bytes they carry and what Program
// must return.
struct VerifyCase {
    const char* name;
    Answer answer;
    uint8_t high;
    uint8_t low;
    int result;
};

void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

// Only Confirm with both bytes 0x3E returns 1. One byte off, zeros, a wrong code, a bad CRC or
// silence each return -1.
const VerifyCase kVerifications[] = {
    {"Accepted", Answer::Confirm, 0x3E, 0x3E, 1},
    {"SecondByteOff", Answer::Confirm, 0x3E, 0x3C, -1},
    {"FirstByteOff", Answer::Confirm, 0x3C, 0x3E, -1},
    {"Zeros", Answer::Confirm, 0x00, 0x00, -1},
    {"AcceptedButWrongCode", Answer::WrongCode, 0x3E, 0x3E, -1},
    {"AcceptedButBadCrc", Answer::BadCrc, 0x3E, 0x3E, -1},
    {"NoAnswer", Answer::Silent, 0x3E, 0x3E, -1},
};

class PicVerifyTest : public PicTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(PicVerifyTest, OnlyAConfirmedDoubleAngleAcceptsTheImage)
{
    const VerifyCase& c = GetParam();
    bus_->pic->SetAnswer(Boot::kPicVerifyCode, c.answer);
    bus_->pic->SetReplyData(Boot::kPicVerifyCode, c.high, c.low);
    EXPECT_EQ(c.result, Program(kTwoBlocks));
    // One verification request in every case: an unconfirmed or refused verification is not sent
    // again.
    EXPECT_EQ(1u, bus_->pic->Requests(Boot::kPicVerifyCode).size());
}

INSTANTIATE_TEST_SUITE_P(Answers, PicVerifyTest, ::testing::ValuesIn(kVerifications),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace PicTests
