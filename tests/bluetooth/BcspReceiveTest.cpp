// What the host takes from the wire: each case's bytes are followed by a probe packet whose
// sequence is the one the host should expect by then, so a dropped packet that still moved the
// expected sequence (and would be acknowledged) loses the probe too.

#include "tests/bluetooth/LinkTest.h"

#include "bootloader/install/BcspLink.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace BluetoothTest {
namespace {

Bytes Good(uint8_t sequence, const Bytes& payload) { return FramedPacket(sequence, 0, 12, payload); }

// The packet with its CRC made right again after a change.
Bytes Resealed(Bytes packet)
{
    packet.resize(packet.size() - 2);
    const uint16_t crc = WireCrc(packet.data(), packet.size());
    packet.push_back(static_cast<uint8_t>(crc >> 8));
    packet.push_back(static_cast<uint8_t>(crc));
    return packet;
}

Bytes WithBadChecksum()
{
    Bytes packet = MakePacket(0, 0, 12, Text("A"));
    packet[3] ^= 0x01;
    return Frame(Resealed(packet));
}

Bytes WithBadCrc()
{
    Bytes packet = MakePacket(0, 0, 12, Text("A"));
    packet.back() ^= 0x01;
    return Frame(packet);
}

// Says claimed payload bytes and carries 2; checksum and CRC fit what is there.
Bytes WithLengthMismatch(uint8_t claimed)
{
    Bytes packet = MakePacket(0, 0, 12, Text("AB"));
    packet[1] = static_cast<uint8_t>(0x0C | claimed << 4);
    packet[3] = static_cast<uint8_t>(0xFF - ((packet[0] + packet[1] + packet[2]) & 0xFF));
    return Frame(Resealed(packet));
}

// CRC bit set but no room for a CRC after the header.
Bytes CrcWithoutRoom()
{
    Bytes packet = {0xC0, 0x0C, 0x00, 0};
    packet[3] = static_cast<uint8_t>(0xFF - ((packet[0] + packet[1]) & 0xFF));
    packet.push_back(0x00);
    return Frame(packet);
}

Bytes EscapeBeforeClosing(const Bytes& frame)
{
    Bytes bytes = frame;
    bytes.insert(bytes.end() - 1, 0xDB);
    return bytes;
}

Bytes WithoutOpening(const Bytes& frame) { return Bytes(frame.begin() + 1, frame.end()); }

// 0xDB followed by a byte that is no escape code: both go, the packet stays whole.
Bytes WithStrayEscape(const Bytes& frame)
{
    Bytes bytes = frame;
    bytes.insert(bytes.begin() + 3, {0xDB, 0x41});
    return bytes;
}

class BcspReceiveTest : public LinkTest {};

TEST_F(BcspReceiveTest, ChecksEveryPacketBeforeTakingIt)
{
    const Bytes a = Text("A");
    const Bytes probe = Text("probe");
    const Bytes largest(3438, 0x11);  // header, payload and CRC fill the packet buffer
    const Bytes tooLarge(3439, 0x11);
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t probeSequence;
        std::vector<Bytes> payloads;  // the probe's last when it is taken
    };
    const Case cases[] = {
        {"two delimiters in a row between packets", Good(0, a), 1, {a, probe}},
        {"bad header checksum", WithBadChecksum(), 0, {probe}},
        {"bad CRC", WithBadCrc(), 0, {probe}},
        {"wrong sequence", Good(1, a), 0, {probe}},
        {"shorter than a header", Frame({0x00, 0x0C, 0xF3}), 0, {probe}},
        {"CRC bit set, shorter than header and CRC", CrcWithoutRoom(), 0, {probe}},
        {"length field above what arrived", WithLengthMismatch(3), 0, {probe}},
        {"length field below what arrived", WithLengthMismatch(1), 0, {probe}},
        {"0xDB right before the closing delimiter", EscapeBeforeClosing(Good(0, a)), 1, {a, probe}},
        {"0xDB before a byte that is no escape code", WithStrayEscape(Good(0, a)), 1, {a, probe}},
        {"escaped payload bytes", Good(0, {0xC0, 0xDB, 0x41}), 1, {{0xC0, 0xDB, 0x41}, probe}},
        {"one delimiter shared between packets",
         Concat({Good(0, a), WithoutOpening(Good(1, Text("B")))}),
         1,
         {a, probe}},
        {"over-long frame is out of sync", Concat({{0xC0}, Bytes(4000, 0x11), {0xC0}}), 0, {probe}},
        {"largest packet", Good(0, largest), 1, {largest, probe}},
        {"one byte over the largest packet", Good(0, tooLarge), 0, {probe}},
        {"reliable packet of another channel takes a sequence", FramedPacket(0, 0, 5, a), 1, {probe}},
        {"empty packet of another channel takes no sequence", FramedPacket(0, 0, 5, {}), 0, {probe}},
        {"acknowledgement takes no sequence", FramedPacket(0, 0, 0, {}, false, false), 0, {probe}},
        {"channel 1 packet that is no link message", FramedPacket(0, 0, 1, Text("ABCDEF"), false), 0, {probe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot::BcspOpen(descriptor_);
        peer_->Send(Concat({c.bytes, Good(c.probeSequence, probe)}));
        EXPECT_EQ(c.payloads, ReceivePayloads());
        EXPECT_EQ(0u, peer_->Pending());
    }
}

// What the last link left in the receive buffer or half unframed is not the new link's: a new
// port starts from an empty receive side.
TEST_F(BcspReceiveTest, OpeningAgainForgetsWhatTheLastLinkLeftUnread)
{
    const Bytes a = Text("A");
    const Bytes probe = Text("probe");
    // Cut right after its first escape byte (header byte 0 of a reliable packet with CRC is 0xC0).
    const Bytes escaped = Good(0, a);
    const auto afterEscape = std::find(escaped.begin() + 1, escaped.end(), 0xDB) + 1;
    ASSERT_LT(afterEscape, escaped.end());
    struct Case {
        const char* name;
        Bytes bytes;  // what the last link's peer sent: one read
        std::vector<Bytes> taken;
    };
    const Case cases[] = {
        // The second packet, still in the buffer, would fit a fresh link's sequence.
        {"a packet after the one taken", Concat({Good(0, a), Good(0, Text("old"))}), {a}},
        {"a packet cut after an escape byte", Bytes(escaped.begin(), afterEscape), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPeer();
        peer_->Send(c.bytes);
        EXPECT_EQ(c.taken, ReceivePayloads(1));
        FreshPeer();
        peer_->Send(Good(0, probe));
        EXPECT_EQ(std::vector<Bytes>{probe}, ReceivePayloads());
    }
}

}  // namespace
}  // namespace BluetoothTest
