#pragma once
// A message of the message client (NMClient.h): a 4-byte message id, then the payload, in one
// buffer that getBuffer and getSize hand to NMClient::sendMsg. Accessors that would reach past
// the buffer do nothing and read 0 (or null), so a short received message cannot be overread.

#include <cstdint>

namespace NM {

class NMMessage {
public:
    // payloadLength zero bytes after a zero id; channel id 0.
    explicit NMMessage(unsigned payloadLength);
    // A copy of size bytes (id first); the payload is what follows the id. A size below 4, or
    // null bytes, give an all-zero id and no payload.
    NMMessage(const void* bytes, unsigned size);
    ~NMMessage();
    NMMessage(const NMMessage&) = delete;
    NMMessage& operator=(const NMMessage&) = delete;

    void setId(int id);
    int getId() const;
    // The first 4 payload bytes.
    void setValue(int value);
    int getValue() const;
    // Copies getLength() bytes from data into the payload.
    void setData(const void* data);
    unsigned char* getData();
    // Payload byte 16; null for a payload of 16 bytes or less.
    unsigned char* getDataAt16();
    unsigned getLength() const { return payloadLength_; }
    unsigned getSize() const { return payloadLength_ + 4; }
    unsigned char* getBuffer() { return buffer_; }

    // The channel on which a received message arrived (0 for one built to be sent).
    int getChannelId() const { return channelId_; }
    void setChannelId(int channelId) { channelId_ = channelId; }

private:
    unsigned char* buffer_;
    unsigned payloadLength_;
    int channelId_;
};

}  // namespace NM
