/*
 * Builds and takes apart BCSP packets independently of the host's link code, so each checks the
 * other. MakePacket packs the four-byte header and payload, appends the bit-reversed CRC when
 * asked, and Frame wraps the result in SLIP delimiters and escapes. In the other direction,
 * Unframer removes framing from a byte stream fed in pieces, and ParsePacket checks each unframed
 * packet's checksum, length and CRC.
 */
#include "tests/support/BcspWire.h"

#include <cstring>

namespace BluetoothTest {

uint16_t WireCrc(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Reflected CCITT step: shift right and fold in 0x8408 whenever the bit shifted out
            // was set.
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        }
    }
    // Mirrors all 16 bits, so bit 0 of the reflected result becomes bit 15 and goes out first in
    // the high byte.
    uint16_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (crc & (1u << bit)) {
            reversed = static_cast<uint16_t>(reversed | (1u << (15 - bit)));
        }
    }
    return reversed;
}

Bytes MakePacket(uint8_t sequence, uint8_t ack, uint8_t channel, const Bytes& payload, bool reliable, bool crc)
{
    const size_t length = payload.size();
    // Length travels in 12 bits: its low nibble in byte 1's high half and the rest in byte 2. For
    // example, 20 bytes gives 0x4 in byte 1 and 0x01 in byte 2, and ParsePacket reads back 4 + 16
    // * 1. Only payloads up to 4095 bytes keep their true length.
    Bytes packet = {static_cast<uint8_t>((reliable ? 0x80 : 0) | (crc ? 0x40 : 0) | (ack & 7) << 3 | (sequence & 7)),
                    static_cast<uint8_t>((channel & 0x0F) | (length & 0x0F) << 4), static_cast<uint8_t>(length >> 4),
                    0};
    // Chosen so that all four header bytes sum to 0xFF modulo 256, which is the test ParsePacket
    // applies.
    packet[3] = static_cast<uint8_t>(0xFF - ((packet[0] + packet[1] + packet[2]) & 0xFF));
    packet.insert(packet.end(), payload.begin(), payload.end());
    if (crc) {
        uint16_t value = WireCrc(packet.data(), packet.size());
        packet.push_back(static_cast<uint8_t>(value >> 8));
        packet.push_back(static_cast<uint8_t>(value));
    }
    return packet;
}

Bytes Frame(const Bytes& packet)
{
    Bytes framed = {0xC0};
    for (uint8_t byte : packet) {
        if (byte == 0xC0) {
            framed.insert(framed.end(), {0xDB, 0xDC});
        } else if (byte == 0xDB) {
            framed.insert(framed.end(), {0xDB, 0xDD});
        } else {
            framed.push_back(byte);
        }
    }
    framed.push_back(0xC0);
    return framed;
}

// Sequence 0, ack 0, channel 1, unreliable, with CRC: 4 header bytes + 4 payload bytes + 2 CRC
// bytes + 2 delimiters make 12, unless some byte needs escaping.
Bytes LinkFrame(const Bytes& payload) { return FramedPacket(0, 0, 1, payload, false, true); }

WirePacket ParsePacket(const Bytes& raw)
{
    WirePacket packet;
    packet.raw = raw;
    // Too short for a header: only raw is set and valid stays false.
    if (raw.size() < 4) {
        return packet;
    }
    packet.sequence = raw[0] & 7;
    packet.ack = (raw[0] >> 3) & 7;
    packet.crc = (raw[0] & 0x40) != 0;
    packet.reliable = (raw[0] & 0x80) != 0;
    packet.channel = raw[1] & 0x0F;
    const size_t length = static_cast<size_t>(raw[1] >> 4) + 16 * static_cast<size_t>(raw[2]);
    const bool checksum = ((raw[0] + raw[1] + raw[2] + raw[3]) & 0xFF) == 0xFF;
    const size_t expected = 4 + length + (packet.crc ? 2 : 0);
    // Header fields are already filled, so a rejected packet still shows what it claimed.
    if (!checksum || raw.size() != expected) {
        return packet;
    }
    packet.payload.assign(raw.begin() + 4, raw.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    if (packet.crc) {
        // The CRC covers the header as well as the payload.
        uint16_t value = WireCrc(raw.data(), 4 + length);
        if (raw[4 + length] != (value >> 8) || raw[5 + length] != (value & 0xFF)) {
            return packet;
        }
    }
    packet.valid = true;
    return packet;
}

void Unframer::Feed(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        frame_.push_back(byte);
        // A delimiter is tested before the escape state, so 0xC0 after 0xDB still ends the frame
        // and clears the escape.
        if (byte == 0xC0) {
            // Back-to-back delimiters leave current_ empty, so no empty packet is recorded.
            if (!current_.empty()) {
                done_.push_back(current_);
                frames_.push_back(frame_);
            }
            current_.clear();
            // The closing delimiter also opens the next frame, so each stored frame starts with
            // it.
            frame_.assign(1, 0xC0);
            escaped_ = false;
        } else if (escaped_) {
            escaped_ = false;
            // Anything but the two escape codes is kept as it came, so that the check sees it.
            current_.push_back(byte == 0xDC ? 0xC0 : byte == 0xDD ? 0xDB : byte);
        } else if (byte == 0xDB) {
            // The escape byte itself is dropped; only the byte after it is stored.
            escaped_ = true;
        } else {
            current_.push_back(byte);
        }
    }
}

std::vector<Bytes> Unframer::Take()
{
    std::vector<Bytes> taken;
    // Swapping leaves done_ empty, so each packet is handed out once; frames_ is drained
    // separately by TakeFrames.
    taken.swap(done_);
    return taken;
}

std::vector<Bytes> Unframer::TakeFrames()
{
    std::vector<Bytes> taken;
    taken.swap(frames_);
    return taken;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace BluetoothTest
