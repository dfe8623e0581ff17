// The send window in virtual time: at most 4 packets in flight, acknowledgements, go-back after
// 250 ms and request time-outs, each from an ordinary start and from just below the 2^32 ms wrap
// of the 32-bit millisecond count.

#include "tests/bluetooth/LinkTest.h"

#include "bootloader/install/BcspLink.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace BluetoothTest {
namespace {

using Platform::Clock;
using std::chrono::milliseconds;

constexpr int64_t kWrap = int64_t(1) << 32;

class BcspWindowTest : public LinkTest, public ::testing::WithParamInterface<int64_t> {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        LinkUp();
        start_ = GetParam();
        At(0);
    }

    void At(int64_t ms) { Clock::SetVirtualNow(milliseconds(start_ + ms)); }

    void Queue(int count)
    {
        for (int i = 0; i < count; ++i) {
            const Bytes payload = {static_cast<uint8_t>('a' + queued_++)};
            ASSERT_EQ(0, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel));
        }
    }

    // The sequences of the data packets sent since the last call (each also checked: reliable,
    // with a good CRC, carrying ack).
    std::vector<int> Sent(uint8_t ack = 0)
    {
        std::vector<int> sequences;
        for (const auto& arrival : peer_->DataFromHost()) {
            EXPECT_TRUE(arrival.packet.valid && arrival.packet.reliable && arrival.packet.crc);
            EXPECT_EQ(ack, arrival.packet.ack);
            EXPECT_EQ(Bytes{static_cast<uint8_t>('a' + arrival.packet.sequence)}, arrival.packet.payload);
            sequences.push_back(arrival.packet.sequence);
        }
        peer_->fromHost.clear();
        return sequences;
    }

    int64_t start_ = 0;
    int queued_ = 0;
};

using Sequences = std::vector<int>;

TEST_P(BcspWindowTest, FourInFlightThenGoBackAfter250Milliseconds)
{
    Queue(6);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({0, 1, 2, 3}), Sent());
    // The window is full and nothing came: nothing goes out, not even an acknowledgement.
    for (int64_t ms : {0, 50, 150, 250}) {
        SCOPED_TRACE(ms);
        At(ms);
        Boot::BcspTransmit();
        EXPECT_TRUE(peer_->fromHost.empty());
    }
    At(251);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({0, 1, 2, 3}), Sent());

    // Packets 0 and 1 acknowledged: 4 and 5 join the window.
    peer_->Send(FramedPacket(0, 2, 0, {}, false, false));
    EXPECT_FALSE(Boot::BcspReceive());
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({4, 5}), Sent());

    // Everything outstanding waited anew from the go-back.
    At(501);
    Boot::BcspTransmit();
    EXPECT_TRUE(peer_->fromHost.empty());
    At(502);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({2, 3, 4, 5}), Sent());
}

TEST_P(BcspWindowTest, AcknowledgementOnlyWhenTheExpectedSequenceChanged)
{
    Queue(4);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({0, 1, 2, 3}), Sent());

    // A dropped packet changes nothing, so nothing is acknowledged.
    Bytes broken = MakePacket(0, 0, 12, Text("x"));
    broken.back() ^= 1;
    peer_->Send(Frame(broken));
    EXPECT_FALSE(Boot::BcspReceive());
    Boot::BcspTransmit();
    EXPECT_TRUE(peer_->fromHost.empty());

    // A good one with the window still full: an acknowledgement-only packet, once.
    peer_->Send(FramedPacket(0, 0, 12, Text("x")));
    EXPECT_TRUE(Boot::BcspReceive());
    Boot::BcspTransmit();
    ASSERT_EQ(1u, peer_->fromHost.size());
    EXPECT_EQ(MakePacket(0, 1, 0, {}, false, false), peer_->fromHost[0].packet.raw);
    peer_->fromHost.clear();
    Boot::BcspTransmit();
    EXPECT_TRUE(peer_->fromHost.empty());

    // All acknowledged, nothing queued: the next packet from the peer is acknowledged alone too.
    peer_->Send(FramedPacket(1, 4, 12, Text("y")));
    EXPECT_TRUE(Boot::BcspReceive());
    Boot::BcspTransmit();
    ASSERT_EQ(1u, peer_->fromHost.size());
    EXPECT_EQ(MakePacket(0, 2, 0, {}, false, false), peer_->fromHost[0].packet.raw);
    peer_->fromHost.clear();

    // Data packets carry the acknowledgement themselves.
    Queue(1);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({4}), Sent(2));
}

TEST_P(BcspWindowTest, AcknowledgementOnlyWhileQueuedPacketsWaitForTheWindow)
{
    Queue(6);
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({0, 1, 2, 3}), Sent());

    // A packet that acknowledges none of the four: 4 and 5 still wait, and what came is
    // acknowledged alone, once.
    peer_->Send(FramedPacket(0, 0, 12, Text("x")));
    EXPECT_TRUE(Boot::BcspReceive());
    Boot::BcspTransmit();
    ASSERT_EQ(1u, peer_->fromHost.size());
    EXPECT_EQ(MakePacket(0, 1, 0, {}, false, false), peer_->fromHost[0].packet.raw);
    peer_->fromHost.clear();
    Boot::BcspTransmit();
    EXPECT_TRUE(peer_->fromHost.empty());

    // The window opens: the waiting packets go out and carry the acknowledgement.
    peer_->Send(FramedPacket(0, 4, 0, {}, false, false));
    EXPECT_FALSE(Boot::BcspReceive());
    Boot::BcspTransmit();
    EXPECT_EQ(Sequences({4, 5}), Sent(1));
}

TEST_P(BcspWindowTest, RequestWaitsItsWholeTimeOut)
{
    const Bytes payload = Text("ping");
    const int64_t before = static_cast<int64_t>(NowMs());
    EXPECT_FALSE(Boot::BcspRequest(payload.data(), payload.size(), Boot::kBcspDfuChannel, 5000));
    const int64_t took = static_cast<int64_t>(NowMs()) - before;
    EXPECT_GE(took, 5000);
    EXPECT_LE(took, 5010);
    // The unanswered request went out again every 250 ms or so.
    const auto sent = peer_->DataFromHost();
    EXPECT_GE(sent.size(), 19u);
    EXPECT_LE(sent.size(), 21u);
}

INSTANTIATE_TEST_SUITE_P(Starts, BcspWindowTest, ::testing::Values(int64_t(1000), kWrap - 100),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return info.param == 1000 ? std::string("Ordinary") : std::string("BelowWrap");
                         });

class BcspQueueTest : public LinkTest {};

// The ring: 20 slots, of which 19 hold packets at once (counted here, not taken from the product).
constexpr int kRingSlots = 20;
constexpr int kRingHolds = 19;

TEST_F(BcspQueueTest, RefusesWhatDoesNotFit)
{
    const Bytes slot(Boot::kBcspMaxPayload, 0x22);
    EXPECT_EQ(0, Boot::BcspQueuePacket(slot.data(), slot.size(), Boot::kBcspDfuChannel));
    const Bytes over(Boot::kBcspMaxPayload + 1, 0x22);
    EXPECT_EQ(1, Boot::BcspQueuePacket(over.data(), over.size(), Boot::kBcspDfuChannel));
    // The ring holds 19 packets.
    for (int i = 1; i < kRingHolds; ++i) {
        EXPECT_EQ(0, Boot::BcspQueuePacket(slot.data(), 1, Boot::kBcspDfuChannel)) << i;
    }
    EXPECT_EQ(1, Boot::BcspQueuePacket(slot.data(), 1, Boot::kBcspDfuChannel));
}

TEST_F(BcspQueueTest, TheRingHoldsNineteenWhereverItsIndicesStand)
{
    LinkUp();
    // Each round fills the ring and then has every packet sent and acknowledged, so the next
    // round starts one slot further back: the rounds go round the whole ring, across its end.
    uint8_t sequence = 0;  // of the next packet the host sends
    for (int round = 0; round < kRingSlots; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kRingHolds; ++i) {
            const Bytes payload = {static_cast<uint8_t>(round), static_cast<uint8_t>(i)};
            ASSERT_EQ(0, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel)) << i;
        }
        const Bytes over = {0xEE};
        EXPECT_EQ(1, Boot::BcspQueuePacket(over.data(), over.size(), Boot::kBcspDfuChannel));

        // The 19 go out four at a time, in order, and the refused one took no sequence number.
        int sent = 0;
        while (sent < kRingHolds) {
            peer_->fromHost.clear();
            Boot::BcspTransmit();
            const auto data = peer_->DataFromHost();
            ASSERT_FALSE(data.empty()) << sent;
            for (const auto& arrival : data) {
                EXPECT_EQ(sequence, arrival.packet.sequence);
                EXPECT_EQ((Bytes{static_cast<uint8_t>(round), static_cast<uint8_t>(sent)}), arrival.packet.payload);
                sequence = static_cast<uint8_t>((sequence + 1) & 7);
                ++sent;
            }
            peer_->Send(FramedPacket(0, sequence, 0, {}, false, false));
            EXPECT_FALSE(Boot::BcspReceive());
        }
        ASSERT_EQ(kRingHolds, sent);
    }
}

}  // namespace
}  // namespace BluetoothTest
