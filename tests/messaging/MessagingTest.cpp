// The message client between real processes: delivery, queueing until a receiver publishes,
// receivers that die, concurrent senders, full queues and malformed frames.

#include "tests/support/MessagingFixture.h"
#include "tests/support/HostProgram.h"

#include "platform/Messages.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace MessagingTest {
namespace {

// These fork while the receiver's thread runs: qemu-arm (user mode) can fail an assertion of its
// own in such a child, which the device's kernel never does.
const char* const kForkWithThreads = "under qemu-arm a fork in a process with threads can end in an emulator assertion";

using NM::ConnectionManagement;
using NM::NMClient;

class MessagingTest : public MessagingFixture {};

TEST_F(MessagingTest, SubscribeAndSend)
{
    MakeRegistry(4);
    NMClient receiver(true);
    int alpha = receiver.getChannelId("Alpha");
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    pid_t sender = Spawn([] {
        NMClient client;
        auto message = Message(7, {42, 43});
        return client.sendMsg(client.getChannelId("Alpha"), message.data(), 12) == 12 ? 0 : 1;
    });
    unsigned char buffer[64] = {};
    int channel = -1;
    ASSERT_EQ(ReceiveWithin(receiver, &channel, buffer, sizeof buffer), 12);
    EXPECT_EQ(channel, alpha);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 12), Message(7, {42, 43}));
    EXPECT_EQ(Wait(sender), 0);
}

// The sender queues while nobody receives; the receiver's publish wakes its transmit thread. A
// lost wake-up would leave the message waiting for the thread's long time-out.
TEST_F(MessagingTest, SendBeforeSubscribeArrivesOnPublish)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << kForkWithThreads;
    }
    constexpr int kRounds = 12;
    MakeRegistry(kRounds);
    NMClient receiver(true);
    for (int round = 0; round < kRounds; ++round) {
        std::string name = "Late" + std::to_string(round);
        int channel = receiver.getChannelId(name.c_str());
        Signal queued;
        Signal done;
        pid_t sender = Spawn([&] {
            NMClient client;
            auto message = Message(round, {round * 10});
            if (client.sendMsg(channel, message.data(), 8) != 8) {
                return 1;
            }
            queued.Raise();
            return done.Await() ? 0 : 2;
        });
        ASSERT_TRUE(queued.Await()) << round;
        ASSERT_EQ(receiver.subscribe(channel), channel);
        unsigned char buffer[16] = {};
        int arrivedOn = -1;
        EXPECT_EQ(ReceiveWithin(receiver, &arrivedOn, buffer, sizeof buffer, std::chrono::seconds(2)), 8) << round;
        EXPECT_EQ(arrivedOn, channel);
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 8), Message(round, {round * 10}));
        done.Raise();
        EXPECT_EQ(Wait(sender), 0);
    }
}

// A receiver killed while registered: the next send fails and clears the registration, later
// sends wait, and a new receiver gets them.
TEST_F(MessagingTest, KilledReceiverAndANewOne)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << kForkWithThreads;
    }
    MakeRegistry(2);
    NMClient sender;
    int alpha = sender.getChannelId("Alpha");
    Signal ready;
    Signal received;
    pid_t first = Spawn([&] {
        NMClient client(true);
        client.subscribe(alpha);
        ready.Raise();
        unsigned char buffer[16];
        int channel;
        if (ReceiveWithin(client, &channel, buffer, sizeof buffer) == 8) {
            received.Raise();
        }
        pause();
        return 0;
    });
    ASSERT_TRUE(ready.Await());
    // The sender holds a connection to the first receiver when it dies.
    auto hello = Message(0, {0});
    ASSERT_EQ(sender.sendMsg(alpha, hello.data(), 8), 8);
    ASSERT_TRUE(received.Await());
    kill(first, SIGKILL);
    Wait(first);
    auto lost = Message(1, {1});
    EXPECT_EQ(sender.sendMsg(alpha, lost.data(), 8), -1);
    EXPECT_EQ(NM::LoadReceiver(ConnectionManagement::slots[alpha]), NM::kNoReceiver);
    auto kept = Message(2, {2});
    EXPECT_EQ(sender.sendMsg(alpha, kept.data(), 8), 8);  // queued until the next receiver

    pid_t second = Spawn([&] {
        NMClient client(true);
        client.subscribe(alpha);
        unsigned char buffer[16] = {};
        int channel = -1;
        if (ReceiveWithin(client, &channel, buffer, sizeof buffer) != 8 || channel != alpha) {
            return 1;
        }
        return std::vector<unsigned char>(buffer, buffer + 8) == Message(2, {2}) ? 0 : 2;
    });
    EXPECT_EQ(Wait(second), 0);
}

// A sender that died holding a channel's slot lock does not block the channel's other senders.
TEST_F(MessagingTest, ASenderDeadInASendDoesNotBlockTheChannel)
{
    MakeRegistry(1);
    NMClient receiver(true);
    int alpha = receiver.getChannelId("Alpha");
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    pid_t holder = Spawn([&] {
        Platform::SharedMutexLock(ConnectionManagement::slots[alpha].mutex);
        return 0;
    });
    ASSERT_EQ(Wait(holder), 0);
    pid_t sender = Spawn([&] {
        NMClient client;
        auto message = Message(5, {});
        return client.sendMsg(alpha, message.data(), 4) == 4 ? 0 : 1;
    });
    EXPECT_EQ(Wait(sender, std::chrono::seconds(5)), 0);
    unsigned char buffer[8];
    int channel = -1;
    EXPECT_EQ(ReceiveWithin(receiver, &channel, buffer, sizeof buffer), 4);
}

// Two senders on each of two channels: every message arrives once, on its channel, in each
// sender's order.
TEST_F(MessagingTest, ConcurrentSendersOnTwoChannels)
{
    constexpr int kMessages = 150;
    MakeRegistry(2);
    NMClient receiver(true);
    int channels[2] = {receiver.getChannelId("Alpha"), receiver.getChannelId("Beta")};
    ASSERT_EQ(receiver.subscribe(channels[0]), channels[0]);
    ASSERT_EQ(receiver.subscribe(channels[1]), channels[1]);
    std::vector<pid_t> senders;
    for (int sender = 0; sender < 4; ++sender) {
        int channel = channels[sender % 2];
        senders.push_back(Spawn([=] {
            NMClient client;
            for (int i = 0; i < kMessages; ++i) {
                auto message = Message(sender, {i, channel, sender * 1000 + i});
                if (client.sendMsg(channel, message.data(), static_cast<int>(message.size())) != 16) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    std::map<int, int> nextOf;
    for (int received = 0; received < 4 * kMessages; ++received) {
        int words[4] = {};
        int channel = -1;
        ASSERT_EQ(ReceiveWithin(receiver, &channel, words, sizeof words), 16) << received;
        int sender = words[0];
        ASSERT_TRUE(sender >= 0 && sender < 4);
        EXPECT_EQ(channel, channels[sender % 2]);
        EXPECT_EQ(words[2], channel);
        EXPECT_EQ(words[1], nextOf[sender]) << "sender " << sender;
        EXPECT_EQ(words[3], sender * 1000 + words[1]);
        nextOf[sender] = words[1] + 1;
    }
    for (pid_t sender : senders) {
        EXPECT_EQ(Wait(sender), 0);
    }
    int channel;
    char rest[16];
    EXPECT_EQ(receiver.recvMsg(&channel, rest, sizeof rest), -1);
}

TEST_F(MessagingTest, AFullReceiveQueueDropsTheNextMessage)
{
    MakeRegistry(1);
    NMClient receiver(true);
    int alpha = receiver.getChannelId("Alpha");
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    const int limit = static_cast<int>(NMClient::kReceiveQueueLimit) + 1;
    TestSupport::StdoutCapture capture;
    pid_t sender = Spawn([&] {
        NMClient client;
        for (int i = 0; i <= limit; ++i) {
            auto message = Message(i, {});
            if (client.sendMsg(alpha, message.data(), 4) != 4) {
                return 1;
            }
        }
        return 0;
    });
    EXPECT_EQ(Wait(sender), 0);
    // The reply goes before the message is queued: give the receive thread its last turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int count = 0;
    int id = -1;
    int channel;
    while (receiver.recvMsg(&channel, &id, 4) == 4) {
        EXPECT_EQ(id, count);
        ++count;
    }
    EXPECT_EQ(count, limit);
    EXPECT_NE(capture.Text().find("pid " + std::to_string(getpid()) + " reach receive queue max"), std::string::npos);
}

// Messages for a channel nobody receives wait up to the queue's limit; a sender destroyed with
// its queue pending drops it at once, and nothing of it arrives later.
TEST_F(MessagingTest, FullSendQueueAndASenderDestroyedWithItsQueue)
{
    MakeRegistry(1);
    auto sender = std::make_unique<NMClient>();
    int alpha = sender->getChannelId("Alpha");
    auto message = Message(9, {9});
    TestSupport::StdoutCapture capture;
    for (size_t i = 0; i <= NMClient::kSendQueueLimit; ++i) {
        ASSERT_EQ(sender->sendMsg(alpha, message.data(), 8), 8) << i;
    }
    EXPECT_EQ(sender->sendMsg(alpha, message.data(), 8), -1);
    EXPECT_NE(capture.Text().find("reach queue [" + std::to_string(alpha) + "] max"), std::string::npos);
    auto start = std::chrono::steady_clock::now();
    sender.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    NMClient receiver(true);
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    int channel;
    char buffer[8];
    EXPECT_EQ(ReceiveWithin(receiver, &channel, buffer, sizeof buffer, std::chrono::milliseconds(200)), -1);
}

TEST_F(MessagingTest, BadSizesAndChannelsAreRefusedAtOnce)
{
    MakeRegistry(2);
    NMClient client;
    int alpha = client.getChannelId("Alpha");
    std::vector<unsigned char> large(NMClient::kMaxMessageSize + 1);
    struct Case {
        int channel;
        int size;
    };
    const Case cases[] = {{alpha, -1}, {alpha, NMClient::kMaxMessageSize + 1}, {-1, 4}, {2, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(client.sendMsg(c.channel, large.data(), c.size), -1) << c.channel << " " << c.size;
    }
    EXPECT_EQ(client.sendMsg(alpha, nullptr, 4), -1);
    // Nothing was queued for alpha: a receiver gets nothing.
    NMClient receiver(true);
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    int channel;
    char buffer[8];
    EXPECT_EQ(ReceiveWithin(receiver, &channel, buffer, sizeof buffer, std::chrono::milliseconds(100)), -1);
}

// Frames the receive thread gets from outside the client: a destination word alone is answered
// and dropped; a frame longer than the receive buffer counts only what was copied; a largest
// message arrives whole; a short caller's buffer gets only what fits.
TEST_F(MessagingTest, BadFramesAndBoundarySizes)
{
    MakeRegistry(1);
    NMClient receiver(true);
    int alpha = receiver.getChannelId("Alpha");
    // The sender is forked before the receiver starts its threads (a fork beside running threads
    // can leave the child waiting on a lock one of them held); it waits for the receiver's
    // address to appear in the registry.
    pid_t sender = Spawn([&] {
        NM::ReceiverAddress to = NM::LoadReceiver(ConnectionManagement::slots[alpha]);
        for (int tries = 0; to.pid <= 0 && tries < 10000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            to = NM::LoadReceiver(ConnectionManagement::slots[alpha]);
        }
        int connection = Platform::ConnectAttach(Platform::kLocalNode, to.pid, to.chid, Platform::kSideChannel, 0);
        std::vector<unsigned char> frame(12000, 0x5A);
        std::memcpy(frame.data(), &alpha, 4);
        if (connection == -1 || Platform::MsgSend(connection, frame.data(), 4, nullptr, 0) != 0 ||
            Platform::MsgSend(connection, frame.data(), frame.size(), nullptr, 0) != 0) {
            return 1;
        }
        NMClient client;
        std::vector<unsigned char> largest(NMClient::kMaxMessageSize, 0xA5);
        return client.sendMsg(alpha, largest.data(), NMClient::kMaxMessageSize) == NMClient::kMaxMessageSize ? 0 : 2;
    });
    ASSERT_EQ(receiver.subscribe(alpha), alpha);
    EXPECT_EQ(Wait(sender), 0);
    std::vector<unsigned char> buffer(NMClient::kReceiveBufferSize + 16, 0);
    int channel = -1;
    EXPECT_EQ(ReceiveWithin(receiver, &channel, buffer.data(), static_cast<int>(buffer.size())),
              NMClient::kReceiveBufferSize - 4);
    EXPECT_EQ(buffer[NMClient::kReceiveBufferSize - 5], 0x5A);
    EXPECT_EQ(buffer[NMClient::kReceiveBufferSize - 4], 0);
    // The largest message, into a buffer of 10 bytes.
    std::vector<unsigned char> small(10, 0);
    EXPECT_EQ(ReceiveWithin(receiver, &channel, small.data(), 10), 10);
    EXPECT_EQ(small, std::vector<unsigned char>(10, 0xA5));
    EXPECT_EQ(receiver.recvMsg(&channel, buffer.data(), 16), -1);
}

}  // namespace
}  // namespace MessagingTest
