// Link establishment: the sync every 8th transmit call, lost frames in both directions, a peer
// that never answers, a peer that starts again after data flowed, and a link without slots.

#include "tests/bluetooth/FailingAllocation.h"
#include "tests/bluetooth/LinkTest.h"

#include "bootloader/install/BcspLink.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace BluetoothTest {
namespace {

class BcspLinkUpTest : public LinkTest {
protected:
    // Runs BcspLinkUp; its output is checked to be the start line, one dot per pass and a line
    // end, and the number of passes comes back.
    int LinkUpPasses(int& status)
    {
        TestSupport::StdoutCapture capture;
        status = Boot::BcspLinkUp();
        const std::string text = capture.Text();
        const std::string start = "BCSP initializing..";
        EXPECT_EQ(0u, text.rfind(start, 0));
        EXPECT_EQ('\n', text.back());
        const std::string dots = text.substr(start.size(), text.size() - start.size() - 1);
        EXPECT_EQ(std::string(dots.size(), '.'), dots);
        return static_cast<int>(dots.size());
    }

    // Every frame the host wrote is one of the four stored link frames, byte for byte.
    void ExpectOnlyLinkFrames()
    {
        Bytes frames;
        for (const auto& arrival : peer_->fromHost) {
            const LinkMessage message = LinkMessageOf(arrival.packet);
            ASSERT_NE(kNotLink, message);
            frames = Concat({frames, LinkFrame(kLinkPayloads[message])});
        }
        EXPECT_EQ(frames, peer_->wire);
    }
};

TEST_F(BcspLinkUpTest, ComesUpDespiteLostFrames)
{
    struct Case {
        const char* name;
        bool active;  // the peer also starts the exchange and repeats its own messages
        LinkMessage lost;
        bool lostFromHost;
        int count;
        int status;
        int passes;  // 0: not checked
    };
    const Case cases[] = {
        {"answering peer", false, kSync, true, 0, 1, 9},
        {"two host syncs lost", false, kSync, true, 2, 1, 25},
        {"sync response to the host lost", false, kSyncResponse, false, 1, 1, 17},
        // The host sends its configuration only when a sync response comes.
        {"host configuration lost, peer only answers", false, kConfig, true, 1, 0, 1000},
        {"peer starts the exchange", true, kSync, true, 0, 1, 0},
        {"host configuration lost", true, kConfig, true, 1, 1, 0},
        {"host sync response lost", true, kSyncResponse, true, 2, 1, 0},
        {"host configuration response lost", true, kConfigResponse, true, 2, 1, 0},
        {"peer sync lost", true, kSync, false, 2, 1, 0},
        {"peer configuration lost", true, kConfig, false, 2, 1, 0},
        {"configuration response to the host lost", true, kConfigResponse, false, 1, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPeer();
        peer_->answerLink = true;
        peer_->activeLink = c.active;
        (c.lostFromHost ? peer_->lostFromHost : peer_->lostToHost)[c.lost] = c.count;
        int status = 0;
        const int passes = LinkUpPasses(status);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.status, Boot::BcspLinkStatus());
        if (c.passes != 0) {
            EXPECT_EQ(c.passes, passes);
        }
        ExpectOnlyLinkFrames();
    }
}

TEST_F(BcspLinkUpTest, SilentPeerLeavesTheLinkDownAfter1000Passes)
{
    const uint64_t before = NowMs();
    int status = -1;
    EXPECT_EQ(1000, LinkUpPasses(status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(20000u, NowMs() - before);
    // A sync every 8th pass: the 8th pass starts after 7 passes of 20 ms.
    ASSERT_EQ(125, peer_->CountLink(kSync));
    ASSERT_EQ(125u, peer_->fromHost.size());
    for (size_t i = 0; i < peer_->fromHost.size(); ++i) {
        EXPECT_EQ(before + 140 + 160 * i, peer_->fromHost[i].atMs) << i;
    }
    ExpectOnlyLinkFrames();
}

TEST_F(BcspLinkUpTest, SyncAfterDataFailsTheLink)
{
    struct Case {
        const char* name;
        bool dataFirst;
        int status;
    };
    for (const Case& c : {Case{"sync before any data", false, 1}, Case{"sync after data", true, -2}}) {
        SCOPED_TRACE(c.name);
        Boot::BcspOpen(descriptor_);
        LinkUp();
        if (c.dataFirst) {
            peer_->Send(FramedPacket(0, 0, 12, Text("data")));
            EXPECT_TRUE(Boot::BcspReceive());
        }
        peer_->Send(LinkFrame(kLinkPayloads[kSync]));
        Boot::BcspReceive();
        EXPECT_EQ(c.status, Boot::BcspLinkStatus());
        // Either way the host answers with its sync and a sync response, and sends no data until
        // the link is configured again.
        ASSERT_EQ(2u, peer_->fromHost.size());
        EXPECT_EQ(kSync, LinkMessageOf(peer_->fromHost[0].packet));
        EXPECT_EQ(kSyncResponse, LinkMessageOf(peer_->fromHost[1].packet));
        const Bytes payload = Text("q");
        ASSERT_EQ(0, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel));
        Boot::BcspTransmit();
        EXPECT_TRUE(peer_->DataFromHost().empty());
    }
}

TEST_F(BcspLinkUpTest, WithoutSlotsNothingIsTouched)
{
    struct Case {
        const char* name;
        bool failAllocation;  // else the link was closed
    };
    for (const Case& c : {Case{"slot allocation failed", true}, Case{"link closed", false}}) {
        SCOPED_TRACE(c.name);
        if (c.failAllocation) {
            FailNothrowAllocationAfter(5);
            Boot::BcspOpen(descriptor_);
            StopFailingAllocations();
            EXPECT_EQ(-2, Boot::BcspLinkStatus());
        } else {
            Boot::BcspOpen(descriptor_);
            Boot::BcspClose();
        }
        peer_->answerLink = true;
        TestSupport::StdoutCapture capture;
        EXPECT_EQ(-2, Boot::BcspLinkUp());
        const Bytes payload = Text("q");
        EXPECT_EQ(1, Boot::BcspQueuePacket(payload.data(), payload.size(), Boot::kBcspDfuChannel));
        peer_->Send(FramedPacket(0, 3, 12, Text("late")));
        Boot::BcspTransmit();
        Boot::BcspReceive();
        EXPECT_EQ("", capture.Text());
        EXPECT_TRUE(peer_->wire.empty());
    }
}

}  // namespace
}  // namespace BluetoothTest
