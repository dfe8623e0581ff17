// Message frames as the message client's receive thread takes them from other processes: any
// length, any destination word, sent straight to the client's channel, and the same bytes as
// messages through sendMsg. Each frame that carries a message must come out of recvMsg whole (as
// far as the buffer given takes it), on the channel its destination word names, and read as an
// NMMessage without reaching past it.
//
// Input: frames, each a 3-byte head (buffer choice, length high, low) and up to that many bytes.
// Bit 0 of the buffer choice sends the frame through sendMsg; the other bits choose recvMsg's
// buffer size (0: none; 127: one as large as the largest message; else 48 bytes a step).

#include "fuzz/support/FuzzChecks.h"
#include "fuzz/support/ScratchDevice.h"
#include "tests/support/RealTimeMessaging.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/NMMessage.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxFrames = 64;

NM::NMClient* client = nullptr;
int channel = -1;
int connection = -1;

struct Expected {
    int channel;
    std::vector<uint8_t> message;
    int bufferSize;  // -1: no buffer
};

void Check(const Expected& expected)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(expected.bufferSize, 0)) + 1, 0xEE);
    int arrivedOn = -2;
    const int copied = client->recvMsg(&arrivedOn, expected.bufferSize < 0 ? nullptr : buffer.data(),
                                       std::max(expected.bufferSize, 0));
    const size_t wanted = expected.bufferSize < 0
                              ? 0
                              : std::min(expected.message.size(), static_cast<size_t>(expected.bufferSize));
    if (copied != static_cast<int>(wanted) || arrivedOn != expected.channel ||
        !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(wanted), expected.message.begin()) ||
        buffer[wanted] != 0xEE) {
        Fuzz::Finding("a message of " + std::to_string(expected.message.size()) + " bytes came out as " +
                      std::to_string(copied) + " bytes on channel " + std::to_string(arrivedOn));
    }
    NM::NMMessage message(buffer.data(), static_cast<unsigned>(copied));
    const unsigned payload = copied >= 4 ? static_cast<unsigned>(copied) - 4 : 0;
    if (message.getLength() != payload || message.getSize() != payload + 4) {
        Fuzz::Finding("an NMMessage of " + std::to_string(copied) + " bytes has a payload of " +
                      std::to_string(message.getLength()));
    }
    // The id and value words as a receiver reads them: from inside the copy, or 0.
    int id = 0;
    int value = 0;
    if (copied >= 4) {
        std::memcpy(&id, buffer.data(), 4);
    }
    if (copied >= 8) {
        std::memcpy(&value, buffer.data() + 4, 4);
    }
    unsigned char* at16 = message.getDataAt16();
    if (message.getId() != id || message.getValue() != value || (at16 != nullptr) != (payload > 16) ||
        (at16 && *at16 != buffer[20])) {
        Fuzz::Finding("an NMMessage of " + std::to_string(copied) + " bytes reads otherwise than its bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ScratchDevice::Start("nm_frames");
    // Messages go between threads over the platform's channels: in real time, as between processes.
    if (!TestSupport::StartRealTimeMessaging(8)) {
        Fuzz::Finding("cannot make the registry");
    }
    client = new NM::NMClient(false);
    channel = client->subscribe(client->getChannelId("FuzzAction"));
    connection = TestSupport::ConnectToSubscriber(channel);
    if (channel < 0 || connection == -1) {
        Fuzz::Finding("cannot subscribe the client");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t position = 0;
    for (size_t frames = 0; frames < kMaxFrames && position + 3 <= size; ++frames) {
        const uint8_t choice = data[position];
        const size_t length = std::min<size_t>(static_cast<size_t>(data[position + 1]) << 8 | data[position + 2],
                                               size - position - 3);
        const uint8_t* bytes = data + position + 3;
        position += 3 + length;

        const int choiceSize = choice >> 1;
        Expected expected;
        expected.bufferSize = choiceSize == 0     ? -1
                              : choiceSize == 127 ? NM::NMClient::kMaxMessageSize
                                                  : choiceSize * 48;
        if (choice & 1) {
            const int sent = client->sendMsg(channel, bytes, static_cast<int>(length));
            const bool fits = length <= static_cast<size_t>(NM::NMClient::kMaxMessageSize);
            if (sent != (fits ? static_cast<int>(length) : -1)) {
                Fuzz::Finding("sendMsg of " + std::to_string(length) + " bytes returned " + std::to_string(sent));
            }
            if (!fits || length == 0) {
                continue;
            }
            expected.channel = channel;
            expected.message.assign(bytes, bytes + length);
        } else {
            if (Platform::MsgSend(connection, bytes, length, nullptr, 0) == -1) {
                Fuzz::Finding("a frame of " + std::to_string(length) + " bytes was not taken");
            }
            const size_t received = std::min<size_t>(length, NM::NMClient::kReceiveBufferSize);
            if (received <= 4) {
                continue;
            }
            std::memcpy(&expected.channel, bytes, 4);
            expected.message.assign(bytes + 4, bytes + received);
        }
        Check(expected);
    }
    return 0;
}
