#pragma once
// A Bluetooth module's DFU loader behind the scripted peer: it answers the host's channel-12
// requests (setup and data, USB DFU 1.1) with replies of status, data length and data, keeps every
// request and the downloaded image, and lets a test change any answer.

#include "tests/bluetooth/ScriptedPeer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace BluetoothTest {

struct DfuCall {
    uint64_t atMs = 0;
    uint8_t type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    Bytes data;
};

struct DfuAnswer {
    bool send = true;
    uint16_t status = 0;
    Bytes data;
    // The data length the reply claims (its real length when negative).
    int claimedLength = -1;
    // The reply cut to this many bytes (whole when negative).
    int cutTo = -1;
    // The reply held back this long.
    uint64_t delayMs = 0;
};

class ScriptedDfuLoader {
public:
    explicit ScriptedDfuLoader(ScriptedPeer& peer);

    int state = 2;  // dfuIDLE
    int stateAfterClear = 2;
    uint16_t attributes = 0x0001;
    uint16_t detachTimeout = 0x1388;
    uint16_t transferSize = 1024;
    uint32_t pollTimeout = 0;
    int busyPollsAfterBlock = 0;  // GETSTATUS answers of dfuDNBUSY after each data block

    std::vector<DfuCall> calls;
    Bytes image;
    bool manifested = false;
    int resets = 0;

    // Changes the answer to a request; nth counts the requests with the same bRequest from 0.
    std::function<void(const DfuCall& call, int nth, DfuAnswer& answer)> tamper;

    std::vector<DfuCall> CallsOf(uint8_t request) const;
    std::vector<uint8_t> Requests() const;

private:
    void Answer(const Bytes& payload);

    ScriptedPeer& peer_;
    int busyLeft_ = 0;
    bool detached_ = false;
};

}  // namespace BluetoothTest
