#pragma once
// Fixture of the link and DFU tests: a scripted peer on "/dev/ser1", the port open non-blocking
// and the BCSP module opened on it, in virtual time.

#include "tests/bluetooth/ScriptedPeer.h"

#include "tests/support/DeviceTest.h"

#include <memory>
#include <string>
#include <vector>

namespace BluetoothTest {

class LinkTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new peer on the line, the port opened anew and the BCSP module opened on it.
    void FreshPeer();
    // Brings the link up with a peer that answers, then forgets what was sent so far.
    void LinkUp();
    // The payloads of the channel-12 packets that BcspReceive hands out over the given calls.
    std::vector<Bytes> ReceivePayloads(int calls = 20);

    std::shared_ptr<ScriptedPeer> peer_;
    int descriptor_ = -1;
};

}  // namespace BluetoothTest
