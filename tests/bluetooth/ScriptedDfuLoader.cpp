/*
 * Decodes each channel-12 payload that the peer passes on as an 8-byte setup header (type,
 * request, then little-endian value, index and length) followed by data, records it in calls, and
 * answers according to the request number, using the public state fields. The tamper hook may
 * change the answer before it is framed as status, data length and data and handed to the peer's
 * Reply. The constructor installs Answer as the peer's onData, so the peer calls into this object
 * for as long as that handler stays set.
 */
#include "tests/bluetooth/ScriptedDfuLoader.h"

#include <algorithm>

namespace BluetoothTest {

namespace {

void Put16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Little-endian, so the bytes 0x88 0x13 give 0x1388.
uint16_t Get16(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

}  // namespace

ScriptedDfuLoader::ScriptedDfuLoader(ScriptedPeer& peer) : peer_(peer)
{
    peer_.onData = [this](const Bytes& payload) { Answer(payload); };
}

std::vector<DfuCall> ScriptedDfuLoader::CallsOf(uint8_t request) const
{
    std::vector<DfuCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [request](const DfuCall& call) { return call.request == request; });
    return found;
}

std::vector<uint8_t> ScriptedDfuLoader::Requests() const
{
    std::vector<uint8_t> requests;
    for (const DfuCall& call : calls) {
        requests.push_back(call.request);
    }
    return requests;
}

void ScriptedDfuLoader::Answer(const Bytes& payload)
{
    // Payloads shorter than the header are neither recorded nor answered.
    if (payload.size() < 8) {
        return;
    }
    DfuCall call;
    call.atMs = NowMs();
    call.type = payload[0];
    call.request = payload[1];
    call.value = Get16(payload, 2);
    call.index = Get16(payload, 4);
    call.length = Get16(payload, 6);
    call.data.assign(payload.begin() + 8, payload.end());
    // Counted before the call is stored, so the first call of each request gets nth 0.
    const int nth = static_cast<int>(CallsOf(call.request).size());
    calls.push_back(call);

    DfuAnswer answer;
    switch (call.request) {
    case 9:
        Put16(answer.data, attributes);
        Put16(answer.data, detachTimeout);
        Put16(answer.data, transferSize);
        break;
    case 5:
        answer.data = {static_cast<uint8_t>(state)};
        break;
    case 3: {
        int reported = state;
        // After a data block, each GETSTATUS answer reports state 4 instead of the real state
        // until busyLeft_ runs out.
        if (busyLeft_ > 0) {
            --busyLeft_;
            reported = 4;
        }
        // Six bytes: status 0, the poll timeout in 24 bits low byte first, the state, and 0.
        answer.data = {0,
                       static_cast<uint8_t>(pollTimeout),
                       static_cast<uint8_t>(pollTimeout >> 8),
                       static_cast<uint8_t>(pollTimeout >> 16),
                       static_cast<uint8_t>(reported),
                       0};
        break;
    }
    case 4:
        // Only state 10 moves, to stateAfterClear; any other state stays as it is.
        if (state == 10) {
            state = stateAfterClear;
        }
        break;
    case 0:
        detached_ = true;
        break;
    case 7:
        ++resets;
        // A reset returns the loader to state 2 only after request 0; any other reset is just
        // counted.
        if (detached_) {
            detached_ = false;
            state = 2;  // restarted in the loader
        }
        break;
    case 1:
        // A zero-length block marks the download as manifested; any other block extends the image
        // and re-arms the busy count.
        if (call.length == 0) {
            manifested = true;
        } else {
            image.insert(image.end(), call.data.begin(), call.data.end());
            busyLeft_ = busyPollsAfterBlock;
        }
        break;
    default:
        // Unknown requests get status 1 and no data.
        answer.status = 1;
        break;
    }
    if (tamper) {
        tamper(call, nth, answer);
    }
    if (!answer.send) {
        return;
    }
    Bytes reply;
    Put16(reply, answer.status);
    // The claimed length defaults to the real data size, so a test can make the two disagree.
    Put16(reply, static_cast<uint16_t>(answer.claimedLength >= 0 ? answer.claimedLength : answer.data.size()));
    reply.insert(reply.end(), answer.data.begin(), answer.data.end());
    // cutTo only shortens the reply and never pads it.
    if (answer.cutTo >= 0 && static_cast<size_t>(answer.cutTo) < reply.size()) {
        reply.resize(static_cast<size_t>(answer.cutTo));
    }
    peer_.Reply(reply, answer.delayMs);
}

}  // namespace BluetoothTest
