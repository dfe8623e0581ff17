/*
 * Holds one message in a single heap buffer, a 4-byte id followed by a payload whose length is
 * fixed at construction; the accessors read and write at fixed offsets, with the value in the
 * payload's first 4 bytes.
 */
#include "CoreSystem/NMMessage.h"

#include <cstddef>
#include <cstring>

namespace NM {

NMMessage::NMMessage(unsigned payloadLength)
    : buffer_(new unsigned char[static_cast<size_t>(payloadLength) + 4]()), payloadLength_(payloadLength), channelId_(0)
{
}

NMMessage::NMMessage(const void* bytes, unsigned size)
    : buffer_(nullptr), payloadLength_(bytes != nullptr && size >= 4 ? size - 4 : 0), channelId_(0)
{
    // The buffer is zero-filled; with fewer than 4 bytes it holds only a zero id. For example,
    // size 12 gives an 8-byte payload and copies all 12 bytes.
    buffer_ = new unsigned char[static_cast<size_t>(payloadLength_) + 4]();
    if (bytes != nullptr && size >= 4) {
        std::memcpy(buffer_, bytes, size);
    }
}

NMMessage::~NMMessage() { delete[] buffer_; }

void NMMessage::setId(int id) { std::memcpy(buffer_, &id, 4); }

int NMMessage::getId() const
{
    int id;
    std::memcpy(&id, buffer_, 4);
    return id;
}

void NMMessage::setValue(int value)
{
    if (payloadLength_ >= 4) {
        std::memcpy(buffer_ + 4, &value, 4);
    }
}

int NMMessage::getValue() const
{
    int value = 0;
    if (payloadLength_ >= 4) {
        std::memcpy(&value, buffer_ + 4, 4);
    }
    return value;
}

void NMMessage::setData(const void* data)
{
    if (data != nullptr) {
        std::memcpy(buffer_ + 4, data, payloadLength_);
    }
}

unsigned char* NMMessage::getData() { return buffer_ + 4; }

unsigned char* NMMessage::getDataAt16() { return payloadLength_ > 16 ? buffer_ + 20 : nullptr; }

}  // namespace NM
