/*
 * Sets up and tears down the shared state of the application manager tests and adds polling
 * helpers. Next and ReceiveWithin retry every 200 microseconds until a message arrives or the
 * deadline passes. Words and MakeMessage turn int32 words into message bytes.
 */
#include "tests/support/ApplicationManagerFixture.h"

#include "tests/support/PublishedImage.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/ListManager.h"

#include <cstring>
#include <thread>

namespace ApplicationManagerTest {

namespace {

constexpr int kRegistrySlots = 16;

}  // namespace

void ApplicationManagerFixture::SetUp()
{
    DeviceTest::SetUp();
    // Unmapping first makes create start without this process's earlier mapping; the registry gets
    // 16 slots.
    NM::ConnectionManagement::unmap();
    ASSERT_NE(NM::ConnectionManagement::create(kRegistrySlots), nullptr);
    DBSHM::Create();
}

void ApplicationManagerFixture::TearDown()
{
    // Teardown releases the list manager, the variable store and the binary client, withdraws the
    // image, and only then unmaps the registry and tears down the device base.
    ListManager::Release();
    DBSHM::Release();
    BINARY::release();
    TestSupport::WithdrawConfigurationImage();
    NM::ConnectionManagement::unmap();
    DeviceTest::TearDown();
}

void ApplicationManagerFixture::Publish(bool withNVMgr) { alphaRecord_ = PublishApplications(withNVMgr); }

std::unique_ptr<CoreSystem::ApplicationManager> ApplicationManagerFixture::Make(const std::string& name,
                                                                                bool noSubscribe)
{
    return std::make_unique<CoreSystem::ApplicationManager>(name, true, noSubscribe);
}

std::unique_ptr<NM::NMClient> Listen(const char* channel)
{
    auto client = std::make_unique<NM::NMClient>(true);
    client->subscribe(client->getChannelId(channel));
    return client;
}

std::vector<unsigned char> Next(NM::NMClient& client, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::vector<unsigned char> buffer(NM::NMClient::kReceiveBufferSize);
    int channel = -1;
    while (true) {
        // A negative count means nothing has arrived yet; the deadline is checked only after a
        // failed attempt, so even a zero wait tries once.
        const int received = client.recvMsg(&channel, buffer.data(), static_cast<int>(buffer.size()));
        if (received >= 0) {
            buffer.resize(static_cast<size_t>(received));
            return buffer;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::unique_ptr<NM::NMMessage> ReceiveWithin(CoreSystem::ApplicationManager& manager, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        std::unique_ptr<NM::NMMessage> message = manager.Receive();
        // On timeout the null message from the last Receive is what is returned.
        if (message != nullptr || std::chrono::steady_clock::now() > deadline) {
            return message;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::vector<unsigned char> Words(const std::vector<int32_t>& words)
{
    std::vector<unsigned char> bytes(4 * words.size());
    if (!words.empty()) {
        // The words are copied in host byte order; an empty vector is never read through data().
        std::memcpy(bytes.data(), words.data(), bytes.size());
    }
    return bytes;
}

std::unique_ptr<NM::NMMessage> MakeMessage(int32_t id, const std::vector<int32_t>& payload)
{
    auto message = std::make_unique<NM::NMMessage>(static_cast<unsigned>(4 * payload.size()));
    message->setId(id);
    // setData is skipped for an empty payload, leaving a message of zero length with only the id
    // set.
    if (!payload.empty()) {
        message->setData(payload.data());
    }
    return message;
}

}  // namespace ApplicationManagerTest
