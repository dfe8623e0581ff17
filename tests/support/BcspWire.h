#pragma once
// The BCSP wire as the far side sees it, written apart from the host's link code so that each
// checks the other: packets built and taken apart field by field, SLIP framing, and the CRC-16
// computed bit by bit.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BluetoothTest {

using Bytes = std::vector<uint8_t>;

// CCITT CRC in reflected form (0x8408) from 0xFFFF, bit by bit, then bit-reversed as it goes on the
// wire (high byte first).
uint16_t WireCrc(const uint8_t* data, size_t length);

// Header, payload and (with crc) CRC of one packet, before framing.
Bytes MakePacket(uint8_t sequence, uint8_t ack, uint8_t channel, const Bytes& payload, bool reliable = true,
                 bool crc = true);
// 0xC0, the bytes escaped, 0xC0.
Bytes Frame(const Bytes& packet);
inline Bytes FramedPacket(uint8_t sequence, uint8_t ack, uint8_t channel, const Bytes& payload, bool reliable = true,
                          bool crc = true)
{
    return Frame(MakePacket(sequence, ack, channel, payload, reliable, crc));
}
// The 12-byte link frame with the given 4-byte payload.
Bytes LinkFrame(const Bytes& payload);

struct WirePacket {
    Bytes raw;           // unescaped, between the delimiters
    bool valid = false;  // checksum, length and (when present) CRC right
    uint8_t sequence = 0;
    uint8_t ack = 0;
    uint8_t channel = 0;
    bool reliable = false;
    bool crc = false;
    Bytes payload;
};
WirePacket ParsePacket(const Bytes& raw);

// Splits a byte stream into the packets between delimiters (empty ones skipped).
class Unframer {
public:
    void Feed(const uint8_t* data, size_t length);
    // Packets completed since the last call.
    std::vector<Bytes> Take();
    // The same packets' frames as they came (delimiters and escapes included) since the last call.
    std::vector<Bytes> TakeFrames();

private:
    Bytes current_;
    Bytes frame_;
    bool escaped_ = false;
    std::vector<Bytes> done_;
    std::vector<Bytes> frames_;
};

Bytes Text(const char* text);
Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace BluetoothTest
