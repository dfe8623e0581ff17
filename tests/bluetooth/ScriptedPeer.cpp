/*
 * Plays the module's side of the serial line. Transmit records and unframes the host's bytes and
 * hands each decoded packet to Take, which answers link messages and passes in-sequence reliable
 * channel-12 payloads to onData. Receive gives the host its queued bytes, after first adding the
 * active side's link frames when they are due and releasing held-back replies whose time has come.
 * SendLink and Reply both queue through Send, and both sequence counters wrap modulo 8.
 */
#include "tests/bluetooth/ScriptedPeer.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>

namespace BluetoothTest {

// Indexed by LinkMessage, from sync (0) to configuration response (3).
const Bytes kLinkPayloads[4] = {
    {0xDA, 0xDC, 0xED, 0xED}, {0xAC, 0xAF, 0xEF, 0xEE}, {0xAD, 0xEF, 0xAC, 0xED}, {0xDE, 0xAD, 0xD0, 0xD0}};

LinkMessage LinkMessageOf(const WirePacket& packet)
{
    // Only a valid channel-1 packet whose payload equals one of the four exactly counts as a link
    // message.
    if (!packet.valid || packet.channel != 1) {
        return kNotLink;
    }
    for (int message = 0; message < 4; ++message) {
        if (packet.payload == kLinkPayloads[message]) {
            return static_cast<LinkMessage>(message);
        }
    }
    return kNotLink;
}

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic()).count());
}

std::vector<ScriptedPeer::Arrival> ScriptedPeer::DataFromHost() const
{
    std::vector<Arrival> data;
    std::copy_if(fromHost.begin(), fromHost.end(), std::back_inserter(data),
                 [](const Arrival& arrival) { return arrival.packet.channel == 12; });
    return data;
}

int ScriptedPeer::CountLink(LinkMessage message) const
{
    return static_cast<int>(std::count_if(fromHost.begin(), fromHost.end(), [message](const Arrival& arrival) {
        return LinkMessageOf(arrival.packet) == message;
    }));
}

void ScriptedPeer::Send(const Bytes& bytes) { toHost_.insert(toHost_.end(), bytes.begin(), bytes.end()); }

void ScriptedPeer::Reply(const Bytes& payload, uint64_t delayMs)
{
    // Each frame acknowledges hostExpected, that is, the host packets accepted so far.
    const Bytes frame = FramedPacket(ownSequence, hostExpected, 12, payload);
    if (delayMs > 0) {
        // Held-back frames are released only from the front, so a later frame with an earlier time
        // still waits behind the one before it.
        heldBack_.emplace_back(NowMs() + delayMs, frame);
    } else {
        Send(frame);
    }
    // The sequence advances even for delayed frames, so sequence numbers follow the order of the
    // Reply calls.
    ownSequence = static_cast<uint8_t>((ownSequence + 1) & 7);
}

void ScriptedPeer::SendLink(LinkMessage message)
{
    // Each lost frame uses up one count for that message.
    if (lostToHost[message] > 0) {
        --lostToHost[message];
        return;
    }
    Send(LinkFrame(kLinkPayloads[message]));
}

void ScriptedPeer::Take(const WirePacket& packet)
{
    // A packet is recorded before any loss is applied, so fromHost also lists frames the peer then
    // ignores.
    fromHost.push_back({NowMs(), packet});
    const LinkMessage message = LinkMessageOf(packet);
    if (message != kNotLink) {
        if (lostFromHost[message] > 0) {
            --lostFromHost[message];
            return;
        }
        if (!answerLink) {
            return;
        }
        if (message == kSync) {
            SendLink(kSyncResponse);
        } else if (message == kConfig) {
            gotConfig_ = true;
            SendLink(kConfigResponse);
        } else if (message == kConfigResponse) {
            gotConfigResponse_ = true;
        }
        return;
    }
    // A repeat or out-of-order packet leaves hostExpected unchanged and reaches no handler; in
    // sequence, 7 advances to 0.
    if (packet.valid && packet.channel == 12 && packet.reliable && packet.sequence == hostExpected) {
        hostExpected = static_cast<uint8_t>((hostExpected + 1) & 7);
        if (onData) {
            onData(packet.payload);
        }
    }
}

ssize_t ScriptedPeer::Transmit(const uint8_t* data, size_t length)
{
    // These writes are not counted in writes.
    if (writesTakingNothing > 0) {
        --writesTakingNothing;
        return 0;
    }
    // At most takeAtOnce bytes are taken, and the host must write the rest again.
    const size_t taken = std::min(length, takeAtOnce);
    ++writes;
    wire.insert(wire.end(), data, data + taken);
    unframer_.Feed(data, taken);
    // The unframer keeps partial frames across writes, so a frame split over writes is decoded
    // once it is complete.
    for (const Bytes& raw : unframer_.Take()) {
        Take(ParsePacket(raw));
    }
    return static_cast<ssize_t>(taken);
}

size_t ScriptedPeer::Receive(uint8_t* buffer, size_t length)
{
    // The first Receive sends at once, then one frame every resendMs until the host's
    // configuration response has come.
    if (activeLink && !gotConfigResponse_) {
        const uint64_t now = NowMs();
        if (!started_ || now >= nextLinkMs_) {
            started_ = true;
            nextLinkMs_ = now + resendMs;
            SendLink(gotConfig_ ? kConfig : kSync);
        }
    }
    while (!heldBack_.empty() && heldBack_.front().first <= NowMs()) {
        Send(heldBack_.front().second);
        heldBack_.pop_front();
    }
    // At most length bytes are handed out; the rest stays queued for the next read.
    const size_t count = std::min(length, toHost_.size());
    std::copy(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

}  // namespace BluetoothTest
