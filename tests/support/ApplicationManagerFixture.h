#pragma once
// Tests of the application manager: each test gets a fresh registry "/Notification", a freshly
// created variable store and, once published, the configuration image of ApplicationImage.h.

#include "tests/support/ApplicationImage.h"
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
