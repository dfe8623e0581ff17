/*
 * Runs the message-passing layer across processes and threads: a forked child makes a channel and
 * publishes its id through an area both processes share, the parent connects to it by that child's
 * process id, and each send blocks until the receiver replies, answers with an error, dies or its
 * channel is destroyed. The reversing receiver checks what the receiver's message info reports
 * about the sender and the message length, and signals any failure through its exit code. Receive
 * timeouts are armed with TimerTimeout before each MsgReceive and follow either virtual or real
 * time.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"

#include "platform/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using TestSupport::ChildProcess;
using TestSupport::Eventually;

// Set by a child process and polled by the parent: the channel id the child made, and whether it
// has taken a message.
struct Shared {
    std::atomic<int> chid;
    std::atomic<int> received;
};

// The biggest message sent; the receiver's buffer is 64 bytes larger, so no message of this size
// is cut short.
constexpr size_t kLargest = 16 * 1024;

class MessagesTest : public TestSupport::DeviceTest {
protected:
    // A child that makes a channel, publishes its id and answers messages: the reply is the
    // message reversed, with its length as status; the message "refuse" gets MsgError(EACCES).
    // It checks that the message info names the parent as the sender.
    std::unique_ptr<ChildProcess> StartReversingReceiver(int messages)
    {
        pid_t parent = getpid();
        auto child = std::make_unique<ChildProcess>([this, messages, parent] {
            int chid = Platform::ChannelCreate(0);
            shared_->chid = chid;
            // Static storage keeps the 16 KiB buffer off the child's stack.
            static char buffer[kLargest + 64];
            for (int i = 0; i < messages; ++i) {
                Platform::MessageInfo info{};
                int rcvid = Platform::MsgReceive(chid, buffer, sizeof buffer, &info);
                if (rcvid <= 0) {
                    // Exit code 1 means the receive failed, 2 that the message info was wrong; 0
                    // means all messages were handled.
                    return 1;
                }
                // A message cut short would make msglen smaller than srcmsglen; the buffer is
                // large enough that they always match.
                if (info.pid != parent || info.msglen != info.srcmsglen || info.chid != chid) {
                    return 2;
                }
                // The refused message counts towards the number of messages but gets no reply,
                // only the error.
                if (info.msglen == 6 && std::memcmp(buffer, "refuse", 6) == 0) {
                    Platform::MsgError(rcvid, EACCES);
                    continue;
                }
                std::reverse(buffer, buffer + info.msglen);
                // The status is the length, so the sender's MsgSend returns the number of bytes it
                // sent.
                Platform::MsgReply(rcvid, info.msglen, buffer, static_cast<size_t>(info.msglen));
            }
            return 0;
        });
        // Waits until the child has published a positive id, so that Connect never uses the unset
        // value.
        EXPECT_TRUE(Eventually([&] { return shared_->chid.load() > 0; }));
        return child;
    }

    int Connect(const ChildProcess& child) const
    {
        return Platform::ConnectAttach(Platform::kLocalNode, child.Pid(), shared_->chid, Platform::kSideChannel, 0);
    }

    TestSupport::SharedArea<Shared> shared_;
};

TEST_F(MessagesTest, SendReceiveAndReplyAcrossProcesses)
{
    Platform::Clock::UseVirtualTime(false);
    const std::vector<size_t> sizes = {0, 1, 12, 10240, kLargest};
    // One message for each of the five sizes plus the "refuse" message: 6 in all, after which the
    // child exits with 0.
    auto receiver = StartReversingReceiver(static_cast<int>(sizes.size()) + 1);
    int coid = Connect(*receiver);
    // A connection made with kSideChannel is expected to get an id of at least that value.
    ASSERT_GE(coid, Platform::kSideChannel) << std::strerror(errno);
    for (size_t size : sizes) {
        SCOPED_TRACE("message of " + std::to_string(size) + " bytes");
        std::string message(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            message[i] = static_cast<char>('a' + i % 26);
        }
        std::string reply(kLargest, '\0');
        // For the empty message the status is 0 and the reply compares as an empty string.
        EXPECT_EQ(Platform::MsgSend(coid, message.data(), size, &reply[0], reply.size()), static_cast<long>(size));
        std::reverse(message.begin(), message.end());
        EXPECT_EQ(reply.substr(0, size), message);
    }
    char small[4];
    errno = 0;
    EXPECT_EQ(Platform::MsgSend(coid, "refuse", 6, small, sizeof small), -1);
    EXPECT_EQ(errno, EACCES);
    // Exit code 0 shows that the child saw the parent as the sender of every message.
    EXPECT_EQ(receiver->Wait(), 0);
    EXPECT_EQ(Platform::ConnectDetach(coid), 0);
}

TEST_F(MessagesTest, ConcurrentSendersAreEachAnswered)
{
    Platform::Clock::UseVirtualTime(false);
    int chid = Platform::ChannelCreate(0);
    ASSERT_GT(chid, 0);
    constexpr int kSenders = 4;
    constexpr int kMessages = 50;
    pid_t parent = getpid();
    std::vector<std::unique_ptr<ChildProcess>> senders;
    for (int s = 0; s < kSenders; ++s) {
        // Each value is unique across senders, for example sender 2's message 7 is 2007, so a
        // reply given to the wrong sender would fail its check.
        senders.push_back(std::make_unique<ChildProcess>([=] {
            int coid = Platform::ConnectAttach(Platform::kLocalNode, parent, chid, Platform::kSideChannel, 0);
            if (coid < 0) {
                return 1;
            }
            for (int i = 0; i < kMessages; ++i) {
                int value = s * 1000 + i;
                int doubled = 0;
                // The reply status is the value itself, so both the status and the doubled payload
                // must match.
                if (Platform::MsgSend(coid, &value, sizeof value, &doubled, sizeof doubled) != value ||
                    doubled != 2 * value) {
                    return 2;
                }
            }
            return 0;
        }));
    }
    for (int i = 0; i < kSenders * kMessages; ++i) {
        int value = 0;
        // Arms a timeout for this receive only, so that a lost message fails the test after 5 s
        // instead of hanging it.
        Platform::TimerTimeout(CLOCK_MONOTONIC, Platform::kTimeoutReceive, seconds(5));
        int rcvid = Platform::MsgReceive(chid, &value, sizeof value, nullptr);
        ASSERT_GT(rcvid, 0) << "message " << i << ": " << std::strerror(errno);
        int doubled = 2 * value;
        ASSERT_EQ(Platform::MsgReply(rcvid, value, &doubled, sizeof doubled), 0);
    }
    for (auto& sender : senders) {
        EXPECT_EQ(sender->Wait(), 0);
    }
}

TEST_F(MessagesTest, SendToAKilledReceiverFailsInsteadOfHanging)
{
    Platform::Clock::UseVirtualTime(false);
    // This receiver takes the message and never answers.
    auto receiver = std::make_unique<ChildProcess>([this] {
        int chid = Platform::ChannelCreate(0);
        shared_->chid = chid;
        char buffer[16];
        if (Platform::MsgReceive(chid, buffer, sizeof buffer, nullptr) > 0) {
            shared_->received = 1;
        }
        for (;;) {
            pause();
        }
        return 0;
    });
    ASSERT_TRUE(Eventually([&] { return shared_->chid.load() > 0; }));
    int coid = Connect(*receiver);
    ASSERT_GE(coid, 0);
    // The kill comes only after the message is received, so the send is already blocked waiting
    // for a reply and is released by the death, not refused up front.
    std::thread killer([&] {
        Eventually([&] { return shared_->received.load() == 1; });
        receiver->Kill();
    });
    errno = 0;
    EXPECT_EQ(Platform::MsgSend(coid, "hello", 5, nullptr, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    killer.join();
    // ChildProcess reports a death by a signal as 128 plus the signal's number.
    EXPECT_EQ(receiver->Wait(), 128 + SIGKILL);

    // Once it is gone: the old connection and a new one fail at once.
    errno = 0;
    // The connection to a dead process fails at once with ESRCH, and so does a new connect to it.
    EXPECT_EQ(Platform::MsgSend(coid, "again", 5, nullptr, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(Connect(*receiver), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(MessagesTest, ReceiveTimesOutOnTheClockSeam)
{
    struct Case {
        bool virtualTime;
        nanoseconds timeout;
    };
    int chid = Platform::ChannelCreate(0);
    ASSERT_GT(chid, 0);
    // With virtual time a 2 s timeout must pass on the device clock in less than 2 s of real time;
    // with real time 50 ms is waited for real.
    for (const Case& test : {Case{true, seconds(2)}, Case{false, milliseconds(50)}}) {
        SCOPED_TRACE(test.virtualTime ? "virtual time" : "real time");
        Platform::Clock::UseVirtualTime(test.virtualTime);
        auto realStart = steady_clock::now();
        auto deadline = Platform::Clock::Monotonic() + test.timeout;
        ASSERT_EQ(Platform::TimerTimeout(CLOCK_MONOTONIC, Platform::kTimeoutReceive, test.timeout), 0);
        char buffer[16];
        errno = 0;
        EXPECT_EQ(Platform::MsgReceive(chid, buffer, sizeof buffer, nullptr), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        // The receive may not return before the deadline on the device clock, whichever clock is
        // in use.
        EXPECT_GE(Platform::Clock::Monotonic(), deadline);
        EXPECT_LT(steady_clock::now() - realStart, seconds(2));
    }
}

// Within one process: a pulse wakes a thread blocked in MsgReceive (which may be polling the
// socket for other processes' messages), and a thread's message is received and answered.
TEST_F(MessagesTest, ReceiveTakesPulsesAndMessagesOfThisProcess)
{
    int chid = Platform::ChannelCreate(0);
    // Process id 0 connects to a channel of this same process.
    int coid = Platform::ConnectAttach(Platform::kLocalNode, 0, chid, Platform::kSideChannel, 0);
    ASSERT_GE(coid, 0);

    std::atomic<int> result{-2};
    Platform::Pulse pulse{};
    std::thread receiver([&] { result = Platform::MsgReceive(chid, &pulse, sizeof pulse, nullptr); });
    ASSERT_EQ(Platform::MsgSendPulse(coid, 10, 5, 42), 0);
    receiver.join();
    // A pulse is received with a return value of 0, while a message gets a positive receive id.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pulse.code, 5);
    EXPECT_EQ(pulse.value, 42);

    long status = 0;
    char reply[8] = {};
    std::thread sender([&] { status = Platform::MsgSend(coid, "ping", 4, reply, sizeof reply); });
    char message[8] = {};
    Platform::MessageInfo info{};
    int rcvid = Platform::MsgReceive(chid, message, sizeof message, &info);
    ASSERT_GT(rcvid, 0);
    EXPECT_EQ(std::string(message, 4), "ping");
    EXPECT_EQ(info.pid, getpid());
    EXPECT_EQ(info.srcmsglen, 4);
    // dstmsglen is the size of the sender's reply buffer, here 8 bytes.
    EXPECT_EQ(info.dstmsglen, 8);
    EXPECT_EQ(Platform::MsgReply(rcvid, 7, "pong", 4), 0);
    sender.join();
    EXPECT_EQ(status, 7);
    EXPECT_EQ(std::string(reply, 4), "pong");
    // A receive id can be replied to only once; a second reply fails with ESRCH.
    EXPECT_EQ(Platform::MsgReply(rcvid, 0, nullptr, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A destroyed channel releases a sender still waiting for its reply.
    std::thread waiting([&] { status = Platform::MsgSend(coid, "late", 4, nullptr, 0); });
    // The late message is received but never answered, so its sender is still blocked when the
    // channel is destroyed, and its send then returns -1.
    ASSERT_GT(Platform::MsgReceive(chid, message, sizeof message, nullptr), 0);
    ASSERT_EQ(Platform::ChannelDestroy(chid), 0);
    waiting.join();
    EXPECT_EQ(status, -1);
}

}  // namespace
