#pragma once
// The Bluetooth module's end of a BCSP link, as its loader runs it on the serial line.
//
// Framing: each packet travels between two 0xC0 bytes, 0xC0 inside it as 0xDB 0xDC and 0xDB as
// 0xDB 0xDD (any other byte after 0xDB spoils the frame). Packet: a 4-byte header (sequence
// number, acknowledgement, CRC flag, reliable flag, channel, 12-bit payload length, checksum =
// NOT of the sum of the first three bytes), the payload and, when flagged, a CRC-16 (CCITT
// polynomial reflected 0x8408, from 0xFFFF, over header and payload, bit-reversed, high byte
// first). A frame that fails a check is dropped and counted.
//
// Link establishment on channel 1 (unreliable, 4-byte payloads): the peer starts shy and sends
// sync every kLinkMessagePeriod; a sync response makes it curious, and it then sends its
// configuration (again every period) until a configuration response makes it garrulous, the
// established link. A sync is always answered with a sync response, a configuration with a
// configuration response. A sync while established means the host has started its link anew:
// the peer starts its own link again as well (sequence numbers 0, shy, its sync sent at once) and
// answers the sync; this is counted as a link restart.
//
// Established: reliable packets carry 3-bit sequence numbers. One with the expected number is
// taken (a DFU-channel payload is handed up) and acknowledged; any other is dropped and the
// expected number acknowledged again. The peer's own reliable packets (channel 12) go out at most
// kWindow unacknowledged at a time, each carrying the current acknowledgement; when nothing
// carries a due acknowledgement, an acknowledgement-only packet (channel 0, no CRC) does. Once
// the oldest unacknowledged packet has waited kResendAfter, all unacknowledged ones go out again.
//
// Faults for tests act on whole frames: the next frames from the host or to the host are lost,
// or arrive with one bit flipped in their middle (before escaping), so that their check fails.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Platform {

class BcspPeer {
public:
    using Bytes = std::vector<uint8_t>;
    using Nanoseconds = std::chrono::nanoseconds;

    enum class LinkState { Down, Shy, Curious, Garrulous };

    static constexpr uint8_t kAckChannel = 0;
    static constexpr uint8_t kLinkChannel = 1;
    static constexpr uint8_t kDfuChannel = 12;
    static constexpr size_t kWindow = 4;
    static constexpr size_t kMaxPayload = 0xFFF;
    static constexpr std::chrono::milliseconds kLinkMessagePeriod{250};
    static constexpr std::chrono::milliseconds kResendAfter{250};

    // The four link-establishment payloads.
    static const Bytes kSync;
    static const Bytes kSyncResponse;
    static const Bytes kConfig;
    static const Bytes kConfigResponse;

    // The peer's parts of the framing, as single steps.
    static uint16_t Crc(const uint8_t* data, size_t length);
    static uint16_t BitReverse(uint16_t value);
    // Header, payload and CRC (when asked) of one packet, not yet escaped.
    static Bytes Packet(uint8_t sequence, uint8_t ack, bool reliable, bool crc, uint8_t channel, const Bytes& payload);
    // The packet escaped and between its two delimiters.
    static Bytes Frame(const Bytes& packet);

    // Starts the link from nothing: shy, sequence numbers 0, nothing queued or half received,
    // the first sync at once.
    void Start(Nanoseconds now);
    // The link is gone (the loader restarts or the firmware runs): nothing is taken or sent.
    void Stop();
    LinkState State() const { return state_; }

    // Takes bytes from the host and returns the DFU-channel payloads taken in order. Link
    // messages are answered at once; data and acknowledgements wait for Pump.
    std::vector<Bytes> Take(const uint8_t* data, size_t length, Nanoseconds now);
    // Queues a reliable DFU-channel payload; it goes out with the next Pump.
    void Queue(Bytes payload);
    // Sends what is due: periodic link messages, resends, queued packets, an acknowledgement.
    void Pump(Nanoseconds now);
    // The frames to put on the line since the last call, in order.
    std::vector<Bytes> TakeOutput();

    void LoseIncoming(int frames) { loseIncoming_ += frames; }
    void LoseOutgoing(int frames) { loseOutgoing_ += frames; }
    void CorruptIncoming(int frames) { corruptIncoming_ += frames; }
    void CorruptOutgoing(int frames) { corruptOutgoing_ += frames; }

    // Frames from the host that failed a check (lost ones not counted).
    int BadFrames() const { return badFrames_; }
    // Packets sent again because no acknowledgement came.
    int Resends() const { return resends_; }
    // Times the host started its link anew while it was established.
    int LinkRestarts() const { return linkRestarts_; }

private:
    struct Outstanding {
        uint8_t sequence;
        Bytes payload;
        Nanoseconds sentAt;
    };

    void TakeFrame(Bytes raw, std::vector<Bytes>& delivered, Nanoseconds now);
    void TakeLinkMessage(const Bytes& payload, Nanoseconds now);
    void Release(uint8_t ack);
    void ResetSequences();
    // Frames and sends one packet, through the outgoing faults.
    void Send(const Bytes& packet);
    void SendLinkMessage(const Bytes& payload);
    void SendData(const Outstanding& packet);

    LinkState state_ = LinkState::Down;
    Nanoseconds lastLinkMessage_{0};

    // Unframing.
    bool inFrame_ = false;
    bool escape_ = false;
    bool spoilt_ = false;
    Bytes frame_;

    uint8_t expected_ = 0;  // sequence number expected from the host: the ack to send
    uint8_t nextSequence_ = 0;
    bool ackDue_ = false;
    std::deque<Bytes> queued_;
    std::deque<Outstanding> unacknowledged_;
    std::vector<Bytes> output_;

    int loseIncoming_ = 0;
    int loseOutgoing_ = 0;
    int corruptIncoming_ = 0;
    int corruptOutgoing_ = 0;
    int badFrames_ = 0;
    int resends_ = 0;
    int linkRestarts_ = 0;
};

}  // namespace Platform
