#pragma once
// The host side of the BCSP link to the Bluetooth module's loader: a module of plain functions with
// module-wide state (one link at a time, driven by polling from the main thread only).
//
// On the wire a packet is 0xC0, the escaped bytes of a 4-byte header, the payload and (when the
// header says so) a CRC-16, then 0xC0. Escaping: 0xC0 goes out as 0xDB 0xDC, 0xDB as 0xDB 0xDD.
// Header: byte 0 holds the sequence number (bits 0-2), the acknowledgement, i.e. the sequence the
// sender expects next (bits 3-5), CRC present (bit 6) and reliable (bit 7); byte 1 the channel (bits
// 0-3) and the payload length's low 4 bits; byte 2 the length's bits 4-11; byte 3 NOT(b0 + b1 + b2).
// The CRC is CCITT in reflected form (0x8408) from 0xFFFF over header and payload, bit-reversed and
// sent high byte first.
//
// Reliable packets wait in a ring of 20 slots; at most 4 are in flight unacknowledged, and all of
// them go out again once the oldest has waited more than 250 ms. Times are the monotonic clock's
// milliseconds kept in 32 bits and always compared by signed difference, so a wrap of the 32-bit
// value changes nothing.

#include <cstddef>
#include <cstdint>

namespace Boot {

// ---- Frames and limits ---------------------------------------------------------------------------
constexpr uint8_t kBcspDelimiter = 0xC0;
constexpr uint8_t kBcspEscape = 0xDB;
constexpr uint8_t kBcspEscapedDelimiter = 0xDC;
constexpr uint8_t kBcspEscapedEscape = 0xDD;

constexpr size_t kBcspHeaderLength = 4;
constexpr size_t kBcspCrcLength = 2;
constexpr uint8_t kBcspCrcBit = 0x40;
constexpr uint8_t kBcspReliableBit = 0x80;

constexpr uint8_t kBcspAckChannel = 0;   // acknowledgement-only packets
constexpr uint8_t kBcspLinkChannel = 1;  // link establishment, unreliable
constexpr uint8_t kBcspDfuChannel = 12;  // DFU requests and replies, reliable

constexpr int kBcspSlotCount = 20;
constexpr size_t kBcspMaxPayload = 3447;  // one slot's payload
constexpr int kBcspWindow = 4;            // packets in flight unacknowledged
constexpr uint32_t kBcspResendMs = 250;
constexpr size_t kBcspReceiveBufferLength = 3446;  // one read from the port
constexpr size_t kBcspPacketBufferLength = 3444;   // one received packet: header, payload, CRC

constexpr int kBcspLinkUpPasses = 1000;
constexpr unsigned kBcspPollMs = 10;
constexpr unsigned kBcspSyncEvery = 8;  // BcspTransmit calls between syncs while the link is down

// The four link-establishment frames (channel 1, unreliable, CRC present, 4-byte payload).
constexpr size_t kBcspLinkFrameLength = 12;
extern const uint8_t kBcspSyncFrame[kBcspLinkFrameLength];
extern const uint8_t kBcspSyncResponseFrame[kBcspLinkFrameLength];
extern const uint8_t kBcspConfigFrame[kBcspLinkFrameLength];
extern const uint8_t kBcspConfigResponseFrame[kBcspLinkFrameLength];
// The first payload bytes that tell received link messages apart.
constexpr uint8_t kBcspSyncTag = 0xDA;
constexpr uint8_t kBcspSyncResponseTag = 0xAC;
constexpr uint8_t kBcspConfigTag = 0xAD;
constexpr uint8_t kBcspConfigResponseTag = 0xDE;

// Link status.
constexpr int kBcspLinkDown = 0;
constexpr int kBcspLinkIsUp = 1;  // configuration response received
constexpr int kBcspLinkFailed = -2;

// Establishment state.
constexpr int kBcspEstablished = 0;
constexpr int kBcspSendingSync = 1;
constexpr int kBcspSyncExchanged = 2;

// A received packet as BcspReceive and BcspRequest hand it out: its header followed by its payload
// (the CRC left off), in the module's packet buffer. Valid until the next BcspReceive, BcspRequest,
// BcspOpen or BcspClose. Empty (data null) when there is no packet.
struct BcspPacket {
    const uint8_t* data = nullptr;
    size_t length = 0;  // header and payload

    explicit operator bool() const { return data != nullptr; }
    uint8_t Channel() const { return data[1] & 0x0F; }
    const uint8_t* Payload() const { return data + kBcspHeaderLength; }
    size_t PayloadLength() const { return length - kBcspHeaderLength; }
};

// ---- The module's functions ----------------------------------------------------------------------
// Allocates the 20 slots, records the descriptor (an open, non-blocking port) and starts from an
// empty receive side and reset counters. When a slot cannot be had, no slot is kept and the link
// status becomes -2.
void BcspOpen(int descriptor);
// Frees the slots; the descriptor becomes -1.
void BcspClose();
// Last ack sent, expected sequence, send sequence and the ring's indices become 0; establishment
// starts again with the sync. The receive side is left as it is.
void BcspResetState();
// Establishes the link: up to 1000 passes of BcspTransmit and BcspReceive, 10 ms after each, while
// the link status is 0, with "BCSP initializing.." and a dot per pass on standard output. Returns
// the link status (1 up, 0 no answer, -2 failed). Without slots it does nothing and returns -2.
int BcspLinkUp();
int BcspLinkStatus();
// Puts a reliable packet into the ring. 0, or 1 when it is not queued: the ring is full, the
// payload is longer than a slot or there are no slots.
int BcspQueuePacket(const uint8_t* payload, size_t length, uint8_t channel);
// Sends what is due: the sync while establishing, else the ring's packets within the window (after
// a go-back once the oldest has waited too long), or an acknowledgement when only that is due.
void BcspTransmit();
// Reads from the port once the bytes of the last read are used up, and consumes them until a
// valid channel-12 packet closes (returned) or the bytes are used up (nothing).
BcspPacket BcspReceive();
// Queues the payload on the channel, then polls (transmit, receive, 10 ms) until a packet of that
// channel arrives or timeoutMs have passed. The packet, or nothing.
BcspPacket BcspRequest(const uint8_t* payload, size_t length, uint8_t channel, uint32_t timeoutMs);

// The module's trace hook (level 1 errors, 2 progress). It prints nothing.
void BcspTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the byte to output as it goes on the wire (1 or 2 bytes) and returns the count.
size_t BcspEscapeByte(uint8_t* output, uint8_t byte);
// Bit 15 swapped with bit 0, bit 14 with bit 1, and so on.
uint16_t BcspBitReverse16(uint16_t value);
// The CRC continued over the data, four bits at a time (start with 0xFFFF; bit-reverse the end
// value for the wire).
uint16_t BcspCrcUpdate(uint16_t crc, const uint8_t* data, size_t length);

}  // namespace Boot
