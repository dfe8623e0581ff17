/*
 * Sets each link test up with a scripted peer registered as "/dev/ser1", opened read-write and
 * non-blocking, and the BCSP module opened on that descriptor, and tears these down in the reverse
 * order. FreshPeer can run again within a test to put a new peer on the line, while LinkUp and
 * ReceivePayloads drive the module through whichever peer is current.
 */
#include "tests/bluetooth/LinkTest.h"

#include "bootloader/install/BcspLink.h"
#include "platform/Devices.h"

#include <fcntl.h>

namespace BluetoothTest {

void LinkTest::SetUp()
{
    DeviceTest::SetUp();
    FreshPeer();
}

void LinkTest::FreshPeer()
{
    // The old descriptor is closed first, so calling FreshPeer again mid-test leaves only the new
    // port open.
    if (descriptor_ >= 0) {
        Platform::Close(descriptor_);
    }
    peer_ = std::make_shared<ScriptedPeer>();
    Platform::DeviceRegistry::Register("/dev/ser1", peer_);
    descriptor_ = Platform::Open("/dev/ser1", O_RDWR | O_NONBLOCK);
    ASSERT_GE(descriptor_, 0);
    Boot::BcspOpen(descriptor_);
}

void LinkTest::TearDown()
{
    Boot::BcspClose();
    if (descriptor_ >= 0) {
        Platform::Close(descriptor_);
    }
    DeviceTest::TearDown();
}

void LinkTest::LinkUp()
{
    peer_->answerLink = true;
    TestSupport::StdoutCapture quiet;
    // The capture keeps whatever BcspLinkUp prints out of the test's output.
    ASSERT_EQ(Boot::kBcspLinkIsUp, Boot::BcspLinkUp());
    // Both records are cleared so that a test sees only the traffic that follows link
    // establishment.
    peer_->fromHost.clear();
    peer_->wire.clear();
}

std::vector<Bytes> LinkTest::ReceivePayloads(int calls)
{
    std::vector<Bytes> payloads;
    for (int call = 0; call < calls; ++call) {
        Boot::BcspPacket packet = Boot::BcspReceive();
        // Calls that hand out no packet add nothing, so the result may hold fewer payloads than
        // calls.
        if (packet) {
            payloads.emplace_back(packet.Payload(), packet.Payload() + packet.PayloadLength());
        }
    }
    return payloads;
}

}  // namespace BluetoothTest
