#pragma once
// The far side of the Bluetooth module's serial line for the link tests: it unframes and decodes
// what the host writes (BcspWire.h, independent of the host's code), keeps every packet with its
// time, and sends scripted bytes back. It can answer link establishment, with frames lost on the
// way in either direction, and take reliable channel-12 packets in sequence for a handler that
// answers them (ScriptedDfuLoader.h).

#include "platform/SerialDevice.h"
#include "tests/support/BcspWire.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace BluetoothTest {

enum LinkMessage { kSync = 0, kSyncResponse = 1, kConfig = 2, kConfigResponse = 3, kNotLink = -1 };
extern const Bytes kLinkPayloads[4];
// The link message a packet carries (channel 1, 4-byte payload), or kNotLink.
LinkMessage LinkMessageOf(const WirePacket& packet);

// Monotonic milliseconds of the clock seam.
uint64_t NowMs();

class ScriptedPeer : public Platform::SerialDevice {
public:
    struct Arrival {
        uint64_t atMs;
        WirePacket packet;
    };

    // ---- What the host sent -----------------------------------------------------------------------
    Bytes wire;                                 // every byte the host's writes transferred
    std::vector<Arrival> fromHost;              // every packet, in order
    size_t writes = 0;                          // write calls that transferred bytes
    std::vector<Arrival> DataFromHost() const;  // channel-12 packets only
    int CountLink(LinkMessage message) const;

    // ---- How the line takes writes ----------------------------------------------------------------
    size_t takeAtOnce = std::numeric_limits<size_t>::max();
    int writesTakingNothing = 0;  // the next writes transfer no byte

    // ---- What the host reads ----------------------------------------------------------------------
    void Send(const Bytes& bytes);
    size_t Pending() const { return toHost_.size(); }

    // ---- Link establishment -----------------------------------------------------------------------
    // Answer the host's sync with a sync response and its configuration with a configuration
    // response.
    bool answerLink = false;
    // Also start from this side: a sync every resendMs until the host's configuration has come,
    // then a configuration every resendMs until the host's configuration response has come.
    bool activeLink = false;
    uint64_t resendMs = 100;
    // Frames lost on the way, by message: host frames the peer never sees, peer frames the host
    // never gets.
    int lostFromHost[4] = {};
    int lostToHost[4] = {};

    // ---- Reliable data on channel 12 --------------------------------------------------------------
    // Called with the payload of each channel-12 packet that comes in sequence (repeats are not
    // passed on).
    std::function<void(const Bytes& payload)> onData;
    // Sends a reliable channel-12 packet with this side's next sequence, acknowledging what came;
    // with a delay, the host can read it only once that time has passed.
    void Reply(const Bytes& payload, uint64_t delayMs = 0);
    uint8_t hostExpected = 0;  // the host sequence this side expects next
    uint8_t ownSequence = 0;

protected:
    ssize_t Transmit(const uint8_t* data, size_t length) override;
    size_t Receive(uint8_t* buffer, size_t length) override;
    void DropInput() override { toHost_.clear(); }

private:
    void Take(const WirePacket& packet);
    void SendLink(LinkMessage message);

    Unframer unframer_;
    std::deque<uint8_t> toHost_;
    std::deque<std::pair<uint64_t, Bytes>> heldBack_;  // frames and the time they may go out
    bool gotConfig_ = false;
    bool gotConfigResponse_ = false;
    bool started_ = false;
    uint64_t nextLinkMs_ = 0;
};

}  // namespace BluetoothTest
