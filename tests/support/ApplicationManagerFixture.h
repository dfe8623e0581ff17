#pragma once
// Tests of the application manager: each test gets a fresh registry "/Notification", a freshly
// created variable store and, once published, a configuration image with the string table the
// string client needs and these applications:
//   "Alpha" (action 50010 -> 1, 50011 -> 2, 50010 again -> 9; events 3 -> 120, 3 again -> 999,
//            5 -> 0, 6 -> -7; variables 1 -> 2, 2 -> 3, 7 -> 4; reserved strings 0 -> key 1,
//            1 -> key 0, 2 -> key -5, 3 -> key 2, 0 again -> key 3; its own configuration record)
//   "Beta"  (action 50020 -> 7; event 1 -> 130; no own record)
//   "NVMgr" (local actions 0, 2, 3, 6 with message ids 50100, 50102, 50103, 50106), optional
//   "Gamma" whose name list has capacity 5 and no terminator ("GammaXYZ" follows in its padding),
//           with an own configuration record referenced past the image's end
//   "Delta" whose own configuration record is the image's last 12 bytes
//   an application whose name reference is -1, and an element of the list outside the image.
// Reserved strings of the configuration: id 60001 -> key 1, 60002 -> key 2, 60001 again -> key 3.

#include "tests/support/DeviceTest.h"

#include "CoreSystem/NMClient.h"
#include "CoreSystem/NMMessage.h"
#include "CoreSystem/SharedData/ApplicationManager.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ApplicationManagerTest {

// Where the image put Alpha's own configuration record (a ListDefinition-sized record).
constexpr uint32_t kAlphaRecordTag = 0xbf99a34du;

class ApplicationManagerFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Publishes the configuration image, with or without the application "NVMgr".
    void Publish(bool withNVMgr = true);
    // A non-blocking manager.
    static std::unique_ptr<CoreSystem::ApplicationManager> Make(const std::string& name, bool noSubscribe = false);

    // The offset of Alpha's own configuration record in the published image.
    uint32_t alphaRecord_ = 0;
};

// A non-blocking client subscribed to the channel name.
std::unique_ptr<NM::NMClient> Listen(const char* channel);
// The next message on a listening client within the time, as bytes; empty when none came.
std::vector<unsigned char> Next(NM::NMClient& client, std::chrono::milliseconds within = std::chrono::seconds(3));
// Polls the manager's Receive until a message comes or the time passes.
std::unique_ptr<NM::NMMessage> ReceiveWithin(CoreSystem::ApplicationManager& manager,
                                             std::chrono::milliseconds within = std::chrono::seconds(3));
// Bytes of a message: the id word, then the payload words.
std::vector<unsigned char> Words(const std::vector<int32_t>& words);
// A message of the id and payload words.
std::unique_ptr<NM::NMMessage> MakeMessage(int32_t id, const std::vector<int32_t>& payload);

}  // namespace ApplicationManagerTest
