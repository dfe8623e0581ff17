#include "bootloader/install/BcspLink.h"

#include "bootloader/install/BluetoothSerial.h"
#include "platform/Clock.h"
#include "platform/Devices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Boot {

const uint8_t kBcspSyncFrame[kBcspLinkFrameLength] = {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDA,
                                                      0xDC, 0xED, 0xED, 0xA9, 0x7A, 0xC0};
const uint8_t kBcspSyncResponseFrame[kBcspLinkFrameLength] = {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAC,
                                                              0xAF, 0xEF, 0xEE, 0xBB, 0x84, 0xC0};
const uint8_t kBcspConfigFrame[kBcspLinkFrameLength] = {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAD,
                                                        0xEF, 0xAC, 0xED, 0xA1, 0xA6, 0xC0};
const uint8_t kBcspConfigResponseFrame[kBcspLinkFrameLength] = {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDE,
                                                                0xAD, 0xD0, 0xD0, 0x83, 0x58, 0xC0};

namespace {

constexpr uint16_t kCrcTable[16] = {0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285, 0x6306, 0x7387,
                                    0x8408, 0x9489, 0xA50A, 0xB58B, 0xC60C, 0xD68D, 0xE70E, 0xF78F};
constexpr uint16_t kCrcStart = 0xFFFF;

// A packet byte count that reaches this has filled the packet buffer: the frame is out of sync.
// (The count starts at 1 and the opening delimiter makes it 2, so it is 2 + the bytes stored.)
constexpr size_t kOutOfSyncCount = kBcspPacketBufferLength + 2;
// A data packet as it goes out: delimiters and every byte of header, payload and CRC escaped.
constexpr size_t kFrameBufferLength = 2 + 2 * (kBcspHeaderLength + kBcspMaxPayload + kBcspCrcLength);
constexpr uint8_t kSequenceMask = 0x07;

// One queued reliable packet.
struct Slot {
    uint8_t sequence;
    uint32_t queuedMs;
    uint8_t channel;
    uint8_t payload[kBcspMaxPayload];
    uint32_t length;
};

// ---- Module state ----------------------------------------------------------------------------
// What the module keeps between calls: one link at a time, driven from one thread.
struct LinkState {
    // The port and the link's establishment.
    int portDescriptor = -1;
    int linkStatus = kBcspLinkDown;
    int establishment = kBcspSendingSync;
    unsigned syncCounter = 0;  // BcspTransmit calls while sending the sync

    // Sequence numbers: the ack last sent, the sequence expected from the peer (the ack to send)
    // and the one the next queued packet takes.
    uint8_t lastAckSent = 0;
    uint8_t expectedSequence = 0;
    uint8_t sendSequence = 0;

    // The ring of reliable packets: tail is the oldest unacknowledged slot, nextToSend the next
    // to transmit, head the next free one.
    int nextToSend = 0;
    int tail = 0;
    int head = 0;
    std::unique_ptr<Slot> slots[kBcspSlotCount];
    bool haveSlots = false;

    // The receive side: the bytes of the last read with the position reached in them, and the
    // packet being unframed with its byte count and escape flag.
    uint8_t receiveBuffer[kBcspReceiveBufferLength] = {};
    size_t receiveFill = 0;
    size_t receivePosition = 0;
    uint8_t packetBuffer[kBcspPacketBufferLength] = {};
    size_t packetCount = 1;
    bool escaped = false;

    // The packet going out, framed and escaped.
    uint8_t frameBuffer[kFrameBufferLength] = {};
};

LinkState bcsp;

// Monotonic milliseconds in 32 bits: only ever compared by signed difference.
uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Platform::Clock::Monotonic()).count());
}

int NextSlot(int index) { return (index + 1) % kBcspSlotCount; }
int InFlight() { return (bcsp.nextToSend - bcsp.tail + kBcspSlotCount) % kBcspSlotCount; }
uint8_t NextSequence(uint8_t sequence) { return static_cast<uint8_t>((sequence + 1) & kSequenceMask); }
uint8_t HeaderChecksum(const uint8_t* header) { return static_cast<uint8_t>(~(header[0] + header[1] + header[2])); }

void FreeSlots()
{
    for (auto& slot : bcsp.slots) {
        slot.reset();
    }
    bcsp.haveSlots = false;
}

// Writes all the bytes, taking up after partial writes. A write that fails or transfers nothing
// ends the attempt (false); what did go out stays out.
bool WriteAll(const uint8_t* data, size_t length)
{
    if (bcsp.portDescriptor < 0) {
        return false;
    }
    if (BluetoothWriteAll(bcsp.portDescriptor, data, length) != length) {
        BcspTrace(1, "*** BCSP: write failed");
        return false;
    }
    return true;
}

bool WriteLinkFrame(const uint8_t* frame) { return WriteAll(frame, kBcspLinkFrameLength); }

// Frames header, payload and (when withCrc) the CRC into the frame buffer and writes them.
bool WritePacket(const uint8_t* header, const uint8_t* payload, size_t length, bool withCrc)
{
    size_t out = 0;
    bcsp.frameBuffer[out++] = kBcspDelimiter;
    for (size_t i = 0; i < kBcspHeaderLength; ++i) {
        out += BcspEscapeByte(bcsp.frameBuffer + out, header[i]);
    }
    for (size_t i = 0; i < length; ++i) {
        out += BcspEscapeByte(bcsp.frameBuffer + out, payload[i]);
    }
    if (withCrc) {
        uint16_t crc = BcspCrcUpdate(kCrcStart, header, kBcspHeaderLength);
        crc = BcspBitReverse16(BcspCrcUpdate(crc, payload, length));
        out += BcspEscapeByte(bcsp.frameBuffer + out, static_cast<uint8_t>(crc >> 8));
        out += BcspEscapeByte(bcsp.frameBuffer + out, static_cast<uint8_t>(crc & 0xFF));
    }
    bcsp.frameBuffer[out++] = kBcspDelimiter;
    return WriteAll(bcsp.frameBuffer, out);
}

bool SendAcknowledgement()
{
    uint8_t header[kBcspHeaderLength] = {static_cast<uint8_t>(bcsp.expectedSequence << 3), 0x00, 0x00, 0};
    header[3] = HeaderChecksum(header);
    return WritePacket(header, nullptr, 0, false);
}

bool SendSlot(const Slot& slot)
{
    uint8_t header[kBcspHeaderLength] = {
        static_cast<uint8_t>(kBcspReliableBit | kBcspCrcBit | bcsp.expectedSequence << 3 | slot.sequence),
        static_cast<uint8_t>((slot.channel & 0x0F) | (slot.length & 0x0F) << 4), static_cast<uint8_t>(slot.length >> 4),
        0};
    header[3] = HeaderChecksum(header);
    return WritePacket(header, slot.payload, slot.length, true);
}

// Moves tail past every slot in flight that the peer's acknowledgement covers.
void ReleaseAcknowledged(uint8_t ack)
{
    if (!bcsp.haveSlots) {
        return;
    }
    int index = bcsp.tail;
    for (int walked = 0; walked < kBcspWindow && index != bcsp.nextToSend; ++walked, index = NextSlot(index)) {
        if (NextSequence(bcsp.slots[index]->sequence) == ack) {
            bcsp.tail = NextSlot(index);
        }
    }
}

void HandleLinkMessage(uint8_t tag)
{
    switch (tag) {
    case kBcspSyncTag:
        if (bcsp.expectedSequence != 0) {
            // The peer has started again while the link was carrying data.
            bcsp.linkStatus = kBcspLinkFailed;
            BcspTrace(1, "*** BCSP failure. Exit...");
        }
        bcsp.establishment = kBcspSyncExchanged;
        WriteLinkFrame(kBcspSyncFrame);
        WriteLinkFrame(kBcspSyncResponseFrame);
        break;
    case kBcspSyncResponseTag:
        bcsp.establishment = kBcspSyncExchanged;
        WriteLinkFrame(kBcspConfigFrame);
        break;
    case kBcspConfigTag:
        WriteLinkFrame(kBcspConfigResponseFrame);
        break;
    case kBcspConfigResponseTag:
        bcsp.establishment = kBcspEstablished;
        bcsp.linkStatus = kBcspLinkIsUp;
        break;
    default:
        break;
    }
}

bool Dropped()
{
    BcspTrace(1, "*** BCSP: * Integrity check failed");
    return false;
}

// Checks the packet of the given length that has just closed in the packet buffer and acts on it.
// True (with the packet) for a channel-12 packet, which goes to the caller.
bool TakePacket(size_t length, BcspPacket& packet)
{
    const uint8_t* bytes = bcsp.packetBuffer;
    if (length < kBcspHeaderLength) {
        return Dropped();
    }
    const bool withCrc = (bytes[0] & kBcspCrcBit) != 0;
    if (withCrc && length < kBcspHeaderLength + kBcspCrcLength) {
        return Dropped();
    }
    if (bytes[3] != HeaderChecksum(bytes)) {
        return Dropped();
    }
    const size_t body = length - (withCrc ? kBcspCrcLength : 0);
    const size_t payloadLength = static_cast<size_t>(bytes[1] >> 4) | static_cast<size_t>(bytes[2]) << 4;
    if (payloadLength != body - kBcspHeaderLength) {
        return Dropped();
    }
    if (withCrc) {
        const uint16_t crc = BcspBitReverse16(BcspCrcUpdate(kCrcStart, bytes, body));
        if (static_cast<uint16_t>(bytes[body] << 8 | bytes[body + 1]) != crc) {
            return Dropped();
        }
    }
    const uint8_t sequence = bytes[0] & kSequenceMask;
    const uint8_t ack = (bytes[0] >> 3) & kSequenceMask;
    const uint8_t channel = bytes[1] & 0x0F;
    if (channel > kBcspLinkChannel && sequence != bcsp.expectedSequence) {
        BcspTrace(1, "seqn mismatch - got %d while expecting %d", sequence, bcsp.expectedSequence);
        return Dropped();
    }

    ReleaseAcknowledged(ack);
    if (channel == kBcspDfuChannel) {
        bcsp.expectedSequence = NextSequence(bcsp.expectedSequence);
        BcspTrace(2, "*** BCSP: - Got DFU block len %d", static_cast<int>(payloadLength));
        packet.data = bytes;
        packet.length = body;
        return true;
    }
    if (channel == kBcspLinkChannel) {
        // Link messages have a 4-byte payload; channel 1 carries nothing else we know of.
        if (payloadLength == 4) {
            HandleLinkMessage(bytes[kBcspHeaderLength]);
        }
        return false;
    }
    BcspTrace(2, "*** BCSP: not supported protocol (%d) packet, length %d, ignoring", channel,
              static_cast<int>(payloadLength));
    if (payloadLength > 0 && channel != kBcspAckChannel) {
        bcsp.expectedSequence = NextSequence(bcsp.expectedSequence);
    }
    return false;
}

}  // namespace

void BcspOpen(int descriptor)
{
    FreeSlots();
    bcsp.portDescriptor = descriptor;
    bcsp.receiveFill = 0;
    bcsp.receivePosition = 0;
    bcsp.packetCount = 1;
    bcsp.escaped = false;
    BcspResetState();
    bcsp.syncCounter = 0;
    bcsp.linkStatus = kBcspLinkDown;
    for (auto& slot : bcsp.slots) {
        slot.reset(new (std::nothrow) Slot);
        if (!slot) {
            BcspTrace(1, "*** BCSP: cannot allocate the send slots");
            FreeSlots();
            bcsp.linkStatus = kBcspLinkFailed;
            return;
        }
    }
    bcsp.haveSlots = true;
}

void BcspClose()
{
    FreeSlots();
    bcsp.portDescriptor = -1;
}

void BcspResetState()
{
    bcsp.lastAckSent = 0;
    bcsp.expectedSequence = 0;
    bcsp.sendSequence = 0;
    bcsp.nextToSend = 0;
    bcsp.tail = 0;
    bcsp.head = 0;
    bcsp.establishment = kBcspSendingSync;
}

int BcspLinkUp()
{
    if (!bcsp.haveSlots) {
        bcsp.linkStatus = kBcspLinkFailed;
        return bcsp.linkStatus;
    }
    BcspResetState();
    bcsp.syncCounter = 0;
    bcsp.linkStatus = kBcspLinkDown;
    std::printf("BCSP initializing..");
    for (int pass = 0; pass < kBcspLinkUpPasses && bcsp.linkStatus == kBcspLinkDown; ++pass) {
        std::printf(".");
        std::fflush(stdout);
        BcspTransmit();
        Platform::Delay(kBcspPollMs);
        BcspReceive();
        Platform::Delay(kBcspPollMs);
    }
    std::printf("\n");
    return bcsp.linkStatus;
}

int BcspLinkStatus() { return bcsp.linkStatus; }

int BcspQueuePacket(const uint8_t* payload, size_t length, uint8_t channel)
{
    if (!bcsp.haveSlots || length > kBcspMaxPayload || (length > 0 && payload == nullptr)) {
        BcspTrace(1, "*** BCSP: > Packet refused, length %d", static_cast<int>(length));
        return 1;
    }
    if (NextSlot(bcsp.head) == bcsp.tail) {
        BcspTrace(1, "*** BCSP: > Send buffer overflow");
        return 1;
    }
    Slot& slot = *bcsp.slots[bcsp.head];
    slot.sequence = bcsp.sendSequence;
    if (length > 0) {
        std::memcpy(slot.payload, payload, length);
    }
    slot.length = static_cast<uint32_t>(length);
    slot.channel = channel;
    slot.queuedMs = NowMs();
    bcsp.head = NextSlot(bcsp.head);
    bcsp.sendSequence = NextSequence(bcsp.sendSequence);
    return 0;
}

void BcspTransmit()
{
    if (bcsp.establishment == kBcspSendingSync) {
        if (++bcsp.syncCounter % kBcspSyncEvery == 0) {
            WriteLinkFrame(kBcspSyncFrame);
        }
        return;
    }
    if (bcsp.establishment != kBcspEstablished || !bcsp.haveSlots) {
        return;
    }
    const uint32_t now = NowMs();
    if (bcsp.tail != bcsp.head &&
        static_cast<int32_t>(now - bcsp.slots[bcsp.tail]->queuedMs) > static_cast<int32_t>(kBcspResendMs)) {
        // Go back: everything outstanding goes out again, and waits anew from now.
        bcsp.nextToSend = bcsp.tail;
        for (int index = bcsp.tail; index != bcsp.head; index = NextSlot(index)) {
            bcsp.slots[index]->queuedMs = now;
        }
    }
    if (bcsp.nextToSend == bcsp.head || InFlight() >= kBcspWindow) {
        if (bcsp.expectedSequence != bcsp.lastAckSent && SendAcknowledgement()) {
            bcsp.lastAckSent = bcsp.expectedSequence;
        }
        return;
    }
    while (bcsp.nextToSend != bcsp.head && InFlight() < kBcspWindow) {
        if (!SendSlot(*bcsp.slots[bcsp.nextToSend])) {
            return;
        }
        bcsp.nextToSend = NextSlot(bcsp.nextToSend);
    }
    bcsp.lastAckSent = bcsp.expectedSequence;
}

BcspPacket BcspReceive()
{
    if (bcsp.receivePosition >= bcsp.receiveFill) {
        ssize_t got = bcsp.portDescriptor >= 0
                          ? Platform::Read(bcsp.portDescriptor, bcsp.receiveBuffer, sizeof bcsp.receiveBuffer)
                          : -1;
        bcsp.receiveFill = got > 0 ? static_cast<size_t>(got) : 0;
        bcsp.receivePosition = 0;
        if (bcsp.receiveFill == 0) {
            return {};
        }
    }
    while (bcsp.receivePosition < bcsp.receiveFill) {
        const uint8_t byte = bcsp.receiveBuffer[bcsp.receivePosition++];
        if (byte == kBcspDelimiter) {
            bcsp.escaped = false;
            if (bcsp.packetCount <= 1) {
                ++bcsp.packetCount;
                continue;
            }
            const size_t length = bcsp.packetCount - 2;
            bcsp.packetCount = 1;
            BcspPacket packet;
            if (TakePacket(length, packet)) {
                return packet;
            }
            continue;
        }
        if (bcsp.packetCount <= 1 || bcsp.packetCount >= kOutOfSyncCount) {
            if (bcsp.packetCount != 0) {
                BcspTrace(1, "*** BCSP: * Out-of-sync");
            }
            // Wait for a closing and an opening delimiter before the next packet.
            bcsp.packetCount = 0;
            bcsp.escaped = false;
            continue;
        }
        if (bcsp.escaped) {
            bcsp.escaped = false;
            if (byte == kBcspEscapedDelimiter) {
                bcsp.packetBuffer[bcsp.packetCount++ - 2] = kBcspDelimiter;
            } else if (byte == kBcspEscapedEscape) {
                bcsp.packetBuffer[bcsp.packetCount++ - 2] = kBcspEscape;
            }
            continue;
        }
        if (byte == kBcspEscape) {
            bcsp.escaped = true;
            continue;
        }
        bcsp.packetBuffer[bcsp.packetCount++ - 2] = byte;
    }
    return {};
}

BcspPacket BcspRequest(const uint8_t* payload, size_t length, uint8_t channel, uint32_t timeoutMs)
{
    const uint32_t start = NowMs();
    const int32_t timeout = static_cast<int32_t>(
        std::min<uint32_t>(timeoutMs, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    BcspQueuePacket(payload, length, channel);
    BcspPacket reply;
    for (;;) {
        if (reply || static_cast<int32_t>(NowMs() - start) >= timeout) {
            return reply;
        }
        BcspTransmit();
        BcspPacket packet = BcspReceive();
        if (packet && packet.Channel() == channel) {
            reply = packet;
        }
        Platform::Delay(kBcspPollMs);
    }
}

void BcspTrace(int level, const char* format, ...) {}

size_t BcspEscapeByte(uint8_t* output, uint8_t byte)
{
    if (byte == kBcspDelimiter) {
        output[0] = kBcspEscape;
        output[1] = kBcspEscapedDelimiter;
        return 2;
    }
    if (byte == kBcspEscape) {
        output[0] = kBcspEscape;
        output[1] = kBcspEscapedEscape;
        return 2;
    }
    output[0] = byte;
    return 1;
}

uint16_t BcspBitReverse16(uint16_t value)
{
    uint16_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit) {
        reversed = static_cast<uint16_t>(reversed << 1 | (value & 1));
        value = static_cast<uint16_t>(value >> 1);
    }
    return reversed;
}

uint16_t BcspCrcUpdate(uint16_t crc, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 4) ^ kCrcTable[(crc ^ data[i]) & 0x0F]);
        crc = static_cast<uint16_t>((crc >> 4) ^ kCrcTable[(crc ^ (data[i] >> 4)) & 0x0F]);
    }
    return crc;
}

}  // namespace Boot
