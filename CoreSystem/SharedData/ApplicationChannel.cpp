#include "CoreSystem/SharedData/ApplicationChannel.h"

#include "CoreSystem/SharedData/MessageBuffer.h"

#include <cstring>
#include <vector>

namespace CoreSystem {

namespace {
// Every message starts with its 4-byte id.
constexpr int kMessageIdSize = 4;
}  // namespace

ApplicationChannel::ApplicationChannel(bool nonBlocking)
    : client_(nonBlocking), hubEventChannelId_(client_.getChannelId("HubEvent"))
{
}

ApplicationChannel::~ApplicationChannel() = default;

std::unique_ptr<NM::NMMessage> ApplicationChannel::Receive()
{
    // A blocking receive waits inside the client, so it must not hold the process's buffer while
    // it waits (every other channel of the process would wait with it): the message arrives in a
    // buffer of this call's own and is copied into the shared one under its lock.
    std::vector<unsigned char> received(kMessageBufferSize);
    int channelId = -1;
    const int length = client_.recvMsg(&channelId, received.data(), kMessageBufferSize);
    if (length < kMessageIdSize || length >= kMessageBufferSize) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(msgBufferMutex);
    std::memcpy(msgBuffer, received.data(), static_cast<size_t>(length));
    auto message = std::make_unique<NM::NMMessage>(msgBuffer, static_cast<unsigned>(length));
    message->setChannelId(channelId);
    return message;
}

}  // namespace CoreSystem
