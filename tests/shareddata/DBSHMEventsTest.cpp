// Change events: what a write announces on "HubEvent", seen by a subscriber through the message
// client, as another process of the device would see it.
#include "tests/support/DBSHMFixture.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NMClient.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace DBSHMTest {
namespace {

class DBSHMEventsTest : public DBSHMFixture {
protected:
    void SetUp() override
    {
        DBSHMFixture::SetUp();
        NM::ConnectionManagement::unmap();
        ASSERT_NE(NM::ConnectionManagement::create(8), nullptr);
        subscriber_ = std::make_unique<NM::NMClient>(true);
        hubEvent_ = subscriber_->getChannelId("HubEvent");
        ASSERT_EQ(subscriber_->subscribe(hubEvent_), hubEvent_);
    }
    void TearDown() override
    {
        DBSHM::Release();  // the store's clients go before the registry is unmapped
        subscriber_.reset();
        DBSHMFixture::TearDown();
    }

    // The event keys sent so far, in order. The subscriber queues a message just after it has
    // answered its sender, so a marker event is written last and awaited: the one receive
    // thread takes the messages one after another, so everything sent before it is queued first.
    std::vector<uint32_t> Events()
    {
        Define(kMarkerKey, 0, 0, kMarkerEvent, 1);
        DBSHM::Set(kMarkerKey, ++marker_);
        std::vector<uint32_t> events;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int channel = -1;
            uint32_t key = 0;
            if (subscriber_->recvMsg(&channel, &key, sizeof key) != static_cast<int>(sizeof key)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            EXPECT_EQ(channel, hubEvent_);
            if (key == kMarkerEvent) {
                return events;
            }
            events.push_back(key);
        }
        ADD_FAILURE() << "the marker event did not arrive";
        return events;
    }

    static constexpr uint32_t kMarkerKey = 9999;
    static constexpr uint32_t kMarkerEvent = 0xC0FFEE;
    double marker_ = 0;
    std::unique_ptr<NM::NMClient> subscriber_;
    int hubEvent_ = -1;
};

TEST_F(DBSHMEventsTest, ValueChangeAndRewriteAfterExpirySendWhileRewriteWhenValidDoesNot)
{
    Define(1, 0, 100, 501);
    Define(2, 0, 100);  // no event key: never announced
    DBSHM::Set(1, 5.0);
    DBSHM::Set(2, 5.0);
    EXPECT_EQ(Events(), std::vector<uint32_t>{501});

    AdvanceMs(100);
    DBSHM::Set(1, 5.0);  // still valid (exactly at expiry): only the validity is extended
    EXPECT_EQ(Events(), std::vector<uint32_t>{});

    AdvanceMs(101);
    DBSHM::Set(1, 5.0);  // had run out: the same value counts as news
    EXPECT_EQ(Events(), std::vector<uint32_t>{501});
}

TEST_F(DBSHMEventsTest, ComparisonUsesTheValueBeforeNarrowing)
{
    Define(1, 12, 100, 77, 1);
    DBSHM::Set(1, 3.0);
    EXPECT_EQ(Events(), std::vector<uint32_t>{77});
    DBSHM::Set(1, 3.7);  // stores 3 again, but 3.7 differed from 3
    EXPECT_EQ(Events(), std::vector<uint32_t>{77});
    EXPECT_EQ(Record(1).value, 3.0);
    DBSHM::Set(1, 3.0);
    EXPECT_EQ(Events(), std::vector<uint32_t>{});
}

TEST_F(DBSHMEventsTest, SetManySendsOneEventPerChangedRecordInInputOrder)
{
    Define(5, 0, 100, 55);
    Define(3, 0, 100, 33);
    Define(4, 0, 100, 44, 1);
    Define(7, 0, 100);
    DBSHM::Set(4, 1.0);
    EXPECT_EQ(Events(), std::vector<uint32_t>{44});
    uint32_t keys[] = {5, 0, 4, 7, 3, 10000};
    double values[] = {1.0, 1.0, 1.0, 1.0, 2.0, 1.0};
    DBSHM::SetMany(6, keys, values);
    EXPECT_EQ(Events(), (std::vector<uint32_t>{55, 33}));
}

TEST_F(DBSHMEventsTest, WritesFromSeveralThreadsShareTheLazyClients)
{
    Define(1, 0, 100, 11, 1);
    Define(2, 0, 100, 22, 1);
    constexpr int kWrites = 50;
    std::vector<std::thread> writers;
    for (uint32_t key : {1u, 2u}) {
        writers.emplace_back([key] {
            for (int i = 1; i <= kWrites; ++i) {
                DBSHM::Set(key, i);
                uint32_t keys[] = {key};
                double values[] = {-static_cast<double>(i)};
                DBSHM::SetMany(1, keys, values);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    std::vector<uint32_t> events = Events();
    EXPECT_EQ(events.size(), 4u * kWrites);
    EXPECT_EQ(std::count(events.begin(), events.end(), 11u), 2 * kWrites);
}

}  // namespace
}  // namespace DBSHMTest
