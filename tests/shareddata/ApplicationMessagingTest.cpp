// Two applications exchanging messages through the real message client: action ids translated
// on the way in, frames that cannot be a message dropped, and managers receiving at once.

#include "tests/support/ApplicationManagerFixture.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NotificationRegistry.h"
#include "platform/Messages.h"

#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace ApplicationManagerTest {
namespace {

using CoreSystem::ApplicationManager;

class ApplicationMessagingTest : public ApplicationManagerFixture {};

std::vector<unsigned char> Payload(NM::NMMessage& message)
{
    return std::vector<unsigned char>(message.getData(), message.getData() + message.getLength());
}

struct Exchange {
    const char* what;
    bool toBeta;  // else to Alpha
    bool toSelf;  // sent by the receiver on its own channel
    int32_t sentId;
    int32_t receivedId;
};

TEST_F(ApplicationMessagingTest, ActionIdsArriveAsLocalNumbers)
{
    Publish();
    auto alpha = Make("Alpha");
    auto beta = Make("Beta");
    const Exchange cases[] = {
        {"Beta's action", true, false, 50020, 7},
        {"an unknown id", true, false, 4242, 4242},
        {"Alpha's action at Beta", true, false, 50010, 50010},
        {"Alpha's action, the first of a repeated id", false, false, 50010, 1},
        {"Alpha's action sent to itself", false, true, 50011, 2},
    };
    for (const Exchange& c : cases) {
        ApplicationManager& sender = c.toSelf ? (c.toBeta ? *beta : *alpha) : (c.toBeta ? *alpha : *beta);
        ApplicationManager& receiver = c.toBeta ? *beta : *alpha;
        auto message = MakeMessage(c.sentId, {31, 32, 33});
        const int sent = c.toSelf ? sender.SendToSelf(*message)
                                  : sender.SendToApplication(c.toBeta ? "Beta" : "Alpha", *message);
        ASSERT_EQ(sent, 16) << c.what;
        std::unique_ptr<NM::NMMessage> received = ReceiveWithin(receiver);
        ASSERT_NE(received, nullptr) << c.what;
        EXPECT_EQ(received->getId(), c.receivedId) << c.what;
        EXPECT_EQ(received->getChannelId(), receiver.OwnActionChannelId()) << c.what;
        EXPECT_EQ(Payload(*received), Words({31, 32, 33})) << c.what;
    }
    EXPECT_EQ(alpha->ReceiveMessage(), nullptr);
    EXPECT_EQ(beta->ReceiveMessage(), nullptr);
}

// A message on a channel the manager subscribed besides its own is no action of its application.
TEST_F(ApplicationMessagingTest, OtherChannelsAreNotTranslated)
{
    Publish();
    auto alpha = Make("Alpha");
    const int other = alpha->SubscribeChannel("AlphaExtra");
    ASSERT_NE(other, -1);
    NM::NMClient sender;
    auto message = MakeMessage(50010, {});
    ASSERT_EQ(sender.sendMsg(other, message->getBuffer(), 4), 4);
    std::unique_ptr<NM::NMMessage> received = ReceiveWithin(*alpha);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->getId(), 50010);
    EXPECT_EQ(received->getChannelId(), other);
}

// Frames put on Beta's channel from outside the client: what comes out of Receive first after a
// bad frame must be the good message behind it. The largest message the client sends still
// arrives whole.
TEST_F(ApplicationMessagingTest, ShortAndOverlongFramesGiveNothing)
{
    Publish();
    auto beta = Make("Beta");
    const int channel = beta->OwnActionChannelId();
    const NM::ReceiverAddress to = NM::LoadReceiver(NM::ConnectionManagement::slots[channel]);
    const int connection = Platform::ConnectAttach(Platform::kLocalNode, to.pid, to.chid, Platform::kSideChannel, 0);
    ASSERT_NE(connection, -1);
    NM::NMClient sender;
    struct Frame {
        const char* what;
        size_t messageBytes;  // after the destination word
    };
    const Frame frames[] = {{"1 byte", 1}, {"3 bytes", 3}, {"12000 bytes", 12000}, {"the receive buffer", 10244}};
    for (const Frame& f : frames) {
        std::vector<unsigned char> frame(4 + f.messageBytes, 0x5A);
        std::memcpy(frame.data(), &channel, 4);
        ASSERT_EQ(Platform::MsgSend(connection, frame.data(), frame.size(), nullptr, 0), 0) << f.what;
        auto good = MakeMessage(50020, {1});
        ASSERT_EQ(sender.sendMsg(channel, good->getBuffer(), 8), 8) << f.what;
        std::unique_ptr<NM::NMMessage> received = ReceiveWithin(*beta);
        ASSERT_NE(received, nullptr) << f.what;
        EXPECT_EQ(received->getSize(), 8u) << f.what;
        EXPECT_EQ(received->getId(), 7) << f.what;
    }
    Platform::ConnectDetach(connection);

    std::vector<int32_t> words(NM::NMClient::kMaxMessageSize / 4 - 1);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<int32_t>(i);
    }
    auto largest = MakeMessage(50020, words);
    ASSERT_EQ(sender.sendMsg(channel, largest->getBuffer(), NM::NMClient::kMaxMessageSize),
              NM::NMClient::kMaxMessageSize);
    std::unique_ptr<NM::NMMessage> received = ReceiveWithin(*beta);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->getId(), 7);
    EXPECT_EQ(Payload(*received), Words(words));
}

// Two managers of one process receive at once into the process's one receive buffer: every
// message must come out whole, its bytes all its own.
TEST_F(ApplicationMessagingTest, ConcurrentReceivesKeepMessagesWhole)
{
    constexpr int kMessages = 150;
    constexpr unsigned kPayload = 4000;
    Publish();
    auto alpha = Make("Alpha");
    auto beta = Make("Beta");
    NM::NMClient sender;
    for (int i = 0; i < kMessages; ++i) {
        for (ApplicationManager* to : {alpha.get(), beta.get()}) {
            NM::NMMessage message(kPayload);
            message.setId(i);
            std::memset(message.getData(), (i + (to == alpha.get() ? 0 : 100)) % 251 + 1, kPayload);
            ASSERT_EQ(sender.sendMsg(to->OwnActionChannelId(), message.getBuffer(), static_cast<int>(kPayload + 4)),
                      static_cast<int>(kPayload + 4));
        }
    }
    auto drain = [&](ApplicationManager& manager, int offset, int& whole) {
        for (int i = 0; i < kMessages; ++i) {
            std::unique_ptr<NM::NMMessage> message = ReceiveWithin(manager);
            if (message == nullptr || message->getLength() != kPayload) {
                return;
            }
            const unsigned char expected = static_cast<unsigned char>((message->getId() + offset) % 251 + 1);
            bool same = true;
            for (unsigned b = 0; b < kPayload; ++b) {
                same = same && message->getData()[b] == expected;
            }
            whole += same && message->getId() == i ? 1 : 0;
        }
    };
    int alphaWhole = 0;
    int betaWhole = 0;
    std::thread alphaThread([&] { drain(*alpha, 0, alphaWhole); });
    std::thread betaThread([&] { drain(*beta, 100, betaWhole); });
    alphaThread.join();
    betaThread.join();
    EXPECT_EQ(alphaWhole, kMessages);
    EXPECT_EQ(betaWhole, kMessages);
}

// A blocking manager waiting for its next message must not hold up another manager of the
// process: Beta's message arrives while Alpha still waits for one.
TEST_F(ApplicationMessagingTest, AWaitingReceiveHoldsUpNoOther)
{
    Publish();
    CoreSystem::ApplicationManager alpha("Alpha", false, false);
    CoreSystem::ApplicationManager beta("Beta", false, false);
    std::thread alphaThread([&] { alpha.Receive(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // Alpha is waiting by now

    NM::NMClient sender;
    NM::NMMessage message(4);
    message.setId(5);
    ASSERT_EQ(sender.sendMsg(beta.OwnActionChannelId(), message.getBuffer(), 8), 8);
    auto betaReceived = std::async(std::launch::async, [&] { return beta.Receive(); });
    const bool arrived = betaReceived.wait_for(std::chrono::seconds(10)) == std::future_status::ready;

    ASSERT_EQ(sender.sendMsg(alpha.OwnActionChannelId(), message.getBuffer(), 8), 8);  // lets Alpha go
    alphaThread.join();
    ASSERT_TRUE(arrived);
    std::unique_ptr<NM::NMMessage> received = betaReceived.get();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->getLength(), 4u);
}

}  // namespace
}  // namespace ApplicationManagerTest
