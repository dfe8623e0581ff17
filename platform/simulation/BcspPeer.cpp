/*
 * Simulates the far end of a serial link whose packets travel in delimiter-framed, byte-escaped
 * frames with a 4-byte header and an optional CRC. Take parses incoming bytes into frames, checks
 * them, and returns the payloads of in-sequence reliable packets on the DFU channel. Pump runs the
 * link handshake through Shy, Curious and Garrulous, resends unacknowledged packets, and sends
 * queued payloads within the window. TakeOutput hands the framed output to the caller. Take does
 * nothing until Start has run, and Stop drops the link and its queues.
 */
#include "platform/simulation/BcspPeer.h"

#include <algorithm>
#include <utility>

namespace Platform {

namespace {

constexpr uint8_t kDelimiter = 0xC0;
constexpr uint8_t kEscape = 0xDB;
constexpr uint8_t kEscapedDelimiter = 0xDC;
constexpr uint8_t kEscapedEscape = 0xDD;
constexpr size_t kHeaderLength = 4;
constexpr size_t kLongestPacket = kHeaderLength + BcspPeer::kMaxPayload + 2;

// Ones' complement of the 8-bit sum of the first three header bytes: 0x01, 0x02, 0x03 sum to 0x06,
// which gives 0xF9.
uint8_t Checksum(const uint8_t* header) { return static_cast<uint8_t>(~(header[0] + header[1] + header[2])); }

// Simulated corruption flips bit 4 of the middle byte; for a 5-byte packet that is index 2.
void FlipMiddleBit(BcspPeer::Bytes& bytes)
{
    if (!bytes.empty()) {
        bytes[bytes.size() / 2] ^= 0x10;
    }
}

}  // namespace

const BcspPeer::Bytes BcspPeer::kSync{0xDA, 0xDC, 0xED, 0xED};
const BcspPeer::Bytes BcspPeer::kSyncResponse{0xAC, 0xAF, 0xEF, 0xEE};
const BcspPeer::Bytes BcspPeer::kConfig{0xAD, 0xEF, 0xAC, 0xED};
const BcspPeer::Bytes BcspPeer::kConfigResponse{0xDE, 0xAD, 0xD0, 0xD0};

// Starts from all ones and shifts right each bit, so the result is bit-reversed before it is sent.
uint16_t BcspPeer::Crc(const uint8_t* data, size_t length)
{
    // Bit by bit, least significant bit first.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Mirrors the bit order, for example 0x0001 becomes 0x8000.
uint16_t BcspPeer::BitReverse(uint16_t value)
{
    uint16_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit) {
        reversed = static_cast<uint16_t>((reversed << 1) | ((value >> bit) & 1));
    }
    return reversed;
}

BcspPeer::Bytes BcspPeer::Packet(uint8_t sequence, uint8_t ack, bool reliable, bool crc, uint8_t channel,
                                 const Bytes& payload)
{
    // A longer payload is cut to kMaxPayload bytes without notice.
    const size_t length = std::min(payload.size(), kMaxPayload);
    Bytes packet;
    packet.reserve(kHeaderLength + length + 2);
    // Bits 0-2 hold the sequence, bits 3-5 the ack, bit 6 flags a CRC and bit 7 flags a reliable
    // packet. Sequence 2, ack 5, with CRC and reliable, gives 0xEA.
    packet.push_back(static_cast<uint8_t>((sequence & 7) | (ack & 7) << 3 | (crc ? 0x40 : 0) | (reliable ? 0x80 : 0)));
    // The 12-bit length is split: its low nibble goes into the top of byte 1, its upper 8 bits
    // into byte 2. Length 300 (0x12C) puts 0xC beside the channel and 0x12 in byte 2.
    packet.push_back(static_cast<uint8_t>((channel & 0x0F) | (length & 0x0F) << 4));
    packet.push_back(static_cast<uint8_t>(length >> 4));
    packet.push_back(Checksum(packet.data()));
    for (size_t i = 0; i < length; ++i) {
        packet.push_back(payload[i]);
    }
    if (crc) {
        // The CRC covers the header and payload and goes out high byte first.
        const uint16_t value = BitReverse(Crc(packet.data(), packet.size()));
        packet.push_back(static_cast<uint8_t>(value >> 8));
        packet.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return packet;
}

// Escaping leaves delimiters only at the two ends of the frame, so 0xC0 inside a packet becomes
// 0xDB 0xDC.
BcspPeer::Bytes BcspPeer::Frame(const Bytes& packet)
{
    Bytes frame{kDelimiter};
    for (uint8_t byte : packet) {
        if (byte == kDelimiter) {
            frame.push_back(kEscape);
            frame.push_back(kEscapedDelimiter);
        } else if (byte == kEscape) {
            frame.push_back(kEscape);
            frame.push_back(kEscapedEscape);
        } else {
            frame.push_back(byte);
        }
    }
    frame.push_back(kDelimiter);
    return frame;
}

// Sets the last link message time to now, so Pump's next sync comes one full period later.
void BcspPeer::Start(Nanoseconds now)
{
    state_ = LinkState::Shy;
    inFrame_ = false;
    escape_ = false;
    spoilt_ = false;
    frame_.clear();
    ResetSequences();
    SendLinkMessage(kSync);
    lastLinkMessage_ = now;
}

// After Stop, Take ignores all bytes and Queue drops payloads until Start runs again.
void BcspPeer::Stop()
{
    state_ = LinkState::Down;
    frame_.clear();
    inFrame_ = false;
    ResetSequences();
}

void BcspPeer::ResetSequences()
{
    expected_ = 0;
    nextSequence_ = 0;
    ackDue_ = false;
    queued_.clear();
    unacknowledged_.clear();
}

// The parser state lives in members, so a frame may span several calls. Bytes before the first
// delimiter are ignored.
std::vector<BcspPeer::Bytes> BcspPeer::Take(const uint8_t* data, size_t length, Nanoseconds now)
{
    std::vector<Bytes> delivered;
    if (state_ == LinkState::Down) {
        return delivered;
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        if (byte == kDelimiter) {
            // Closes the frame being received (if it holds anything) and opens the next.
            if (inFrame_ && !frame_.empty()) {
                // If escape_ is still set, the frame ended straight after an escape byte.
                if (spoilt_ || escape_) {
                    ++badFrames_;
                } else {
                    TakeFrame(std::move(frame_), delivered, now);
                }
            }
            frame_.clear();
            inFrame_ = true;
            escape_ = false;
            spoilt_ = false;
            continue;
        }
        if (!inFrame_) {
            continue;
        }
        if (escape_) {
            escape_ = false;
            if (byte == kEscapedDelimiter) {
                frame_.push_back(kDelimiter);
            } else if (byte == kEscapedEscape) {
                frame_.push_back(kEscape);
            } else {
                // The frame keeps collecting so that it is counted bad only once, at its closing
                // delimiter.
                spoilt_ = true;
                frame_.push_back(byte);
            }
        } else if (byte == kEscape) {
            escape_ = true;
        } else {
            frame_.push_back(byte);
        }
        // With inFrame_ cleared, the rest is skipped without further counting until a delimiter
        // opens a new frame.
        if (frame_.size() > kLongestPacket) {
            // No packet is this long: wait for the next delimiter.
            ++badFrames_;
            frame_.clear();
            inFrame_ = false;
        }
    }
    return delivered;
}

void BcspPeer::TakeFrame(Bytes raw, std::vector<Bytes>& delivered, Nanoseconds now)
{
    // Injected loss happens before any check. A corrupted frame still goes through the checks and
    // is normally counted bad.
    if (loseIncoming_ > 0) {
        --loseIncoming_;
        return;
    }
    if (corruptIncoming_ > 0) {
        --corruptIncoming_;
        FlipMiddleBit(raw);
    }
    // The size check comes first so that raw[3] is never read past a short frame.
    if (raw.size() < kHeaderLength || raw[3] != Checksum(raw.data())) {
        ++badFrames_;
        return;
    }
    const uint8_t sequence = raw[0] & 7;
    const uint8_t ack = (raw[0] >> 3) & 7;
    const bool hasCrc = (raw[0] & 0x40) != 0;
    const bool reliable = (raw[0] & 0x80) != 0;
    const uint8_t channel = raw[1] & 0x0F;
    const size_t length = static_cast<size_t>(raw[1] >> 4) | static_cast<size_t>(raw[2]) << 4;
    if (raw.size() != kHeaderLength + length + (hasCrc ? 2 : 0)) {
        ++badFrames_;
        return;
    }
    if (hasCrc) {
        const uint16_t sent = static_cast<uint16_t>(raw[raw.size() - 2] << 8 | raw[raw.size() - 1]);
        // The CRC is computed over everything except the two trailing CRC bytes.
        if (sent != BitReverse(Crc(raw.data(), raw.size() - 2))) {
            ++badFrames_;
            return;
        }
    }
    const Bytes payload(raw.begin() + kHeaderLength, raw.begin() + static_cast<std::ptrdiff_t>(kHeaderLength + length));

    // Unreliable packets are either 4-byte link messages or bare acks, and an ack is honoured only
    // once the link stands.
    if (!reliable) {
        if (channel == kLinkChannel && payload.size() == 4) {
            TakeLinkMessage(payload, now);
        } else if (state_ == LinkState::Garrulous) {
            Release(ack);
        }
        return;
    }
    if (state_ != LinkState::Garrulous) {
        // Data before the link stands is not taken.
        return;
    }
    // The ack is due even for an out-of-sequence packet, so Pump tells the host which sequence
    // number it still expects.
    Release(ack);
    ackDue_ = true;
    if (sequence != expected_) {
        return;  // out of sequence: dropped, the acknowledgement asks again
    }
    // The sequence number wraps from 7 to 0.
    expected_ = static_cast<uint8_t>((expected_ + 1) & 7);
    // Reliable packets on other channels use up a sequence number but are not delivered.
    if (channel == kDfuChannel) {
        delivered.push_back(payload);
    }
}

// A sync is answered with a sync response in every state, and a config with a config response in
// every state.
void BcspPeer::TakeLinkMessage(const Bytes& payload, Nanoseconds now)
{
    if (payload == kSync) {
        if (state_ == LinkState::Garrulous) {
            // The host starts its link anew: so does the peer, its sync first, so that the host
            // (which answers a sync with a sync and a sync response) takes the peer out of shy.
            ++linkRestarts_;
            ResetSequences();
            state_ = LinkState::Shy;
            SendLinkMessage(kSync);
            lastLinkMessage_ = now;
        }
        SendLinkMessage(kSyncResponse);
    } else if (payload == kSyncResponse) {
        if (state_ == LinkState::Shy) {
            state_ = LinkState::Curious;
            SendLinkMessage(kConfig);
            lastLinkMessage_ = now;
        }
    } else if (payload == kConfig) {
        SendLinkMessage(kConfigResponse);
    } else if (payload == kConfigResponse) {
        if (state_ == LinkState::Curious) {
            state_ = LinkState::Garrulous;
        }
    }
}

// Example: outstanding sequences 5 and 6 with ack 7 give distances 2 and then 1, so both are
// released. Ack 5 gives distance 0 and releases nothing. A distance larger than the outstanding
// count is a stale ack and is ignored.
void BcspPeer::Release(uint8_t ack)
{
    // The ack names the next sequence number the host expects: everything before it arrived.
    while (!unacknowledged_.empty()) {
        const size_t distance = static_cast<size_t>((ack - unacknowledged_.front().sequence) & 7);
        if (distance == 0 || distance > unacknowledged_.size()) {
            break;
        }
        unacknowledged_.pop_front();
    }
}

void BcspPeer::Queue(Bytes payload)
{
    if (state_ != LinkState::Down) {
        queued_.push_back(std::move(payload));
    }
}

void BcspPeer::Pump(Nanoseconds now)
{
    // Example: with the last message at 0 and now at 2.5 periods, two messages go out and the last
    // time becomes 2 periods, so the schedule stays aligned to the period.
    if (state_ == LinkState::Shy || state_ == LinkState::Curious) {
        // Every period that has passed since the last one sent its message: the host finds
        // them all when it reads late.
        while (now - lastLinkMessage_ >= kLinkMessagePeriod) {
            SendLinkMessage(state_ == LinkState::Shy ? kSync : kConfig);
            lastLinkMessage_ += kLinkMessagePeriod;
        }
        return;
    }
    if (state_ != LinkState::Garrulous) {
        return;
    }
    bool ackSent = false;
    // When the oldest packet is overdue, every outstanding packet is resent and its time restarts.
    if (!unacknowledged_.empty() && now - unacknowledged_.front().sentAt >= kResendAfter) {
        for (Outstanding& packet : unacknowledged_) {
            packet.sentAt = now;
            SendData(packet);
            ++resends_;
        }
        // Data packets carry expected_ as their ack, so no separate ack is needed.
        ackSent = true;
    }
    // At most kWindow packets are outstanding at once, and sequence numbers wrap modulo 8.
    while (!queued_.empty() && unacknowledged_.size() < kWindow) {
        unacknowledged_.push_back({nextSequence_, std::move(queued_.front()), now});
        queued_.pop_front();
        nextSequence_ = static_cast<uint8_t>((nextSequence_ + 1) & 7);
        SendData(unacknowledged_.back());
        ackSent = true;
    }
    if (ackDue_ && !ackSent) {
        // A bare ack is unreliable, has no CRC and carries an empty payload on the ack channel.
        Send(Packet(0, expected_, false, false, kAckChannel, {}));
    }
    ackDue_ = false;
}

// The swap hands the frames over and leaves the output empty.
std::vector<BcspPeer::Bytes> BcspPeer::TakeOutput()
{
    std::vector<Bytes> output;
    output.swap(output_);
    return output;
}

// Loss and corruption counters apply to every outgoing packet, including link messages and acks.
// Corruption happens before framing, so the escaping stays well formed.
void BcspPeer::Send(const Bytes& packet)
{
    if (loseOutgoing_ > 0) {
        --loseOutgoing_;
        return;
    }
    Bytes bytes = packet;
    if (corruptOutgoing_ > 0) {
        --corruptOutgoing_;
        FlipMiddleBit(bytes);
    }
    output_.push_back(Frame(bytes));
}

void BcspPeer::SendLinkMessage(const Bytes& payload)
{
    // Link messages go out unreliable, with sequence and ack 0 and a CRC.
    Send(Packet(0, 0, false, true, kLinkChannel, payload));
}

// The ack is read when the packet is sent, so a resend carries the latest expected sequence
// number.
void BcspPeer::SendData(const Outstanding& packet)
{
    Send(Packet(packet.sequence, expected_, true, true, kDfuChannel, packet.payload));
}

}  // namespace Platform
