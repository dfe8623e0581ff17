// What the host puts on the wire: the four link frames and their CRCs, data packets with header,
// checksum and CRC, escaping, and writes taken up again after a partial one.

#include "tests/bluetooth/LinkTest.h"

#include "bootloader/install/BcspLink.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace BluetoothTest {
namespace {

TEST(BcspFrameTest, LinkFramesCarryTheCrcOfTheirRule)
{
    struct Case {
        const char* name;
        const uint8_t* frame;
        LinkMessage message;
        uint8_t crcHigh, crcLow;
    };
    const Case cases[] = {
        {"sync", Boot::kBcspSyncFrame, kSync, 0xA9, 0x7A},
        {"sync response", Boot::kBcspSyncResponseFrame, kSyncResponse, 0xBB, 0x84},
        {"configuration", Boot::kBcspConfigFrame, kConfig, 0xA1, 0xA6},
        {"configuration response", Boot::kBcspConfigResponseFrame, kConfigResponse, 0x83, 0x58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored(c.frame, c.frame + Boot::kBcspLinkFrameLength);
        EXPECT_EQ(LinkFrame(kLinkPayloads[c.message]), stored);
        EXPECT_EQ(c.crcHigh, stored[9]);
        EXPECT_EQ(c.crcLow, stored[10]);
        // The host's own CRC steps give the same bytes over header and payload.
        const uint16_t crc = Boot::BcspBitReverse16(Boot::BcspCrcUpdate(0xFFFF, c.frame + 1, 8));
        EXPECT_EQ(c.crcHigh << 8 | c.crcLow, crc);
    }
}

TEST(BcspFrameTest, EscapeAndBitReversalSteps)
{
    struct Escape {
        uint8_t byte;
        Bytes wire;
    };
    for (const Escape& c :
         {Escape{0xC0, {0xDB, 0xDC}}, Escape{0xDB, {0xDB, 0xDD}}, Escape{0xDC, {0xDC}}, Escape{0x00, {0x00}}}) {
        uint8_t out[2] = {};
        const size_t count = Boot::BcspEscapeByte(out, c.byte);
        EXPECT_EQ(c.wire, Bytes(out, out + count)) << int(c.byte);
    }
    EXPECT_EQ(0x8000, Boot::BcspBitReverse16(0x0001));
    EXPECT_EQ(0x2C48, Boot::BcspBitReverse16(0x1234));
    EXPECT_EQ(0xFFFF, Boot::BcspBitReverse16(0xFFFF));
}

class BcspSendTest : public LinkTest {};

TEST_F(BcspSendTest, DataPacketGoesOutWithHeaderChecksumAndCrc)
{
    LinkUp();
    const Bytes payload = {0x01, 0x02, 0x03};
    ASSERT_EQ(0, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel));
    Boot::BcspTransmit();
    // Reliable, CRC, ack 0, sequence 0: byte 0 is 0xC0 and goes out escaped; channel 12 with
    // length 3; checksum NOT(0xC0 + 0x3C) = 0x03.
    const Bytes start = {0xC0, 0xDB, 0xDC, 0x3C, 0x00, 0x03, 0x01, 0x02, 0x03};
    ASSERT_GE(peer_->wire.size(), start.size());
    EXPECT_EQ(start, Bytes(peer_->wire.begin(), peer_->wire.begin() + static_cast<std::ptrdiff_t>(start.size())));
    EXPECT_EQ(FramedPacket(0, 0, 12, payload), peer_->wire);
    ASSERT_EQ(1u, peer_->fromHost.size());
    EXPECT_TRUE(peer_->fromHost[0].packet.valid);
}

TEST_F(BcspSendTest, EscapesPayloadCrcAndHeaderBytes)
{
    LinkUp();
    // The packets go out with sequences 0, 1, 2, ...; the third one's payload is chosen so that its
    // CRC holds a byte to escape.
    std::vector<Bytes> payloads = {{0x10, 0xC0, 0x11}, {0xDB, 0xDB}, {}};
    for (int value = 0; value < 256 && payloads[2].empty(); ++value) {
        Bytes candidate = {0x55, static_cast<uint8_t>(value)};
        Bytes packet = MakePacket(2, 0, 12, candidate);
        const uint8_t high = packet[packet.size() - 2], low = packet.back();
        if (high == 0xC0 || high == 0xDB || low == 0xC0 || low == 0xDB) {
            payloads[2] = candidate;
        }
    }
    ASSERT_FALSE(payloads[2].empty());
    Bytes expected;
    for (size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_EQ(0, Boot::BcspQueuePacket(payloads[i].data(), payloads[i].size(), Boot::kBcspDfuChannel));
        expected = Concat({expected, FramedPacket(static_cast<uint8_t>(i), 0, 12, payloads[i])});
    }
    Boot::BcspTransmit();
    EXPECT_EQ(expected, peer_->wire);
    ASSERT_EQ(payloads.size(), peer_->fromHost.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_TRUE(peer_->fromHost[i].packet.valid);
        EXPECT_EQ(payloads[i], peer_->fromHost[i].packet.payload);
    }
}

TEST_F(BcspSendTest, WritesAreCompletedOrTheAttemptEnds)
{
    LinkUp();
    const Bytes payload(50, 0x42);
    ASSERT_EQ(0, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel));
    // A write that transfers nothing ends the attempt: nothing is counted as sent.
    peer_->writesTakingNothing = 1;
    Boot::BcspTransmit();
    EXPECT_TRUE(peer_->wire.empty());
    // The line then takes 3 bytes per write: the frame still goes out whole, and once.
    peer_->takeAtOnce = 3;
    Boot::BcspTransmit();
    Boot::BcspTransmit();
    EXPECT_EQ(FramedPacket(0, 0, 12, payload), peer_->wire);
    EXPECT_GT(peer_->writes, 20u);
}

}  // namespace
}  // namespace BluetoothTest
