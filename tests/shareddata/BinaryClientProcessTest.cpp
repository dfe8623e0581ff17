// The string client between processes: watched keys announce their changes on "HubEvent" through
// the real message client, and two processes of one device see each other's texts, cultures and
// versions under the one lock in the image. Real time, as messages and locks cross processes.

#include "tests/support/StringsFixture.h"

#include "CoreSystem/SharedData/BinaryClient.h"
#include "tests/support/HostProgram.h"
#include "tests/support/MessagingFixture.h"
#include "tests/support/PublishedImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace SharedDataTest {
namespace {

class BinaryProcessTest : public MessagingTest::MessagingFixture {
protected:
    void SetUp() override
    {
        MessagingFixture::SetUp();
        BINARY::release();
    }
    void TearDown() override
    {
        BINARY::release();
        MessagingFixture::TearDown();
    }
};

// The event keys that arrive on the channel until none comes for a moment.
std::vector<int32_t> Events(NM::NMClient& subscriber, int hub, size_t expected)
{
    std::vector<int32_t> events;
    while (true) {
        auto within = events.size() < expected ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(100);
        unsigned char buffer[16] = {};
        int channel = -1;
        int size = MessagingTest::ReceiveWithin(subscriber, &channel, buffer, sizeof buffer, within);
        if (size == -1) {
            return events;
        }
        EXPECT_EQ(size, 4);
        EXPECT_EQ(channel, hub);
        int32_t event = 0;
        std::memcpy(&event, buffer, 4);
        events.push_back(event);
    }
}

TEST_F(BinaryProcessTest, WatchedKeysSendTheirEventOnHubEvent)
{
    MakeRegistry(8);
    NM::NMClient subscriber(true);
    int hub = subscriber.getChannelId("HubEvent");
    ASSERT_EQ(subscriber.subscribe(hub), hub);

    StringTableImage table = ThreeCultureTable();
    table.AddKey({"three-a", "three-b", "three-c"});
    table.AddKey({"four-a", "four-b", "four-c"});
    table.Watch(1, 77);
    table.Watch(1, 88);  // the later entry wins
    table.Watch(2, 0);
    table.Watch(3, 0xFFFFFFFFu);
    table.Watch(4, 99);
    table.Watch(0, 55);
    ASSERT_NO_FATAL_FAILURE(PublishAndOpen(table.Build()));
    ASSERT_EQ(BINARY::sendEventChannelId, hub);

    struct Case {
        const char* name;
        std::function<void()> action;
        std::vector<int32_t> events;
    };
    const std::vector<Case> cases{
        {"every culture changed", [] { BINARY::setString(1, "x", true); }, {88, 88, 88}},
        {"the same texts again", [] { BINARY::setString(1, "x", true); }, {}},
        {"event key 0 names none", [] { BINARY::setString(2, "y", false); }, {}},
        {"event key -1 names none", [] { BINARY::setString(3, "y", false); }, {}},
        {"one culture", [] { BINARY::setStringInCulture(4, 2, "z"); }, {99}},
        {"a copy, once per culture that changed", [] { BINARY::copyString(1, 4); }, {99, 99, 99}},
        {"a concatenation", [] { BINARY::concatStrings(1, "-", 1, 4); }, {99, 99, 99}},
        {"key 0 is never stored", [] { BINARY::setString(0, "w", true); }, {}},
        {"a culture change", [] { BINARY::setCulture(1); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.action();
        EXPECT_EQ(Events(subscriber, hub, c.events.size()), c.events);
    }
}

TEST_F(BinaryProcessTest, TwoProcessesSeeEachOthersTextsAndCultures)
{
    StringTableImage table(2);
    table.AddKey(std::vector<std::string>{"zero-a", "zero-b"});
    table.AddKey(std::vector<std::string>{"one-a", "one-b"});
    table.AddKey(std::vector<std::string>{"two-a", "two-b"});
    TestSupport::PublishConfigurationImage(table.Build().Bytes());

    MessagingTest::Signal childWrote;
    MessagingTest::Signal parentWrote;
    pid_t child = Spawn([&] {
        if (BINARY::open() != 0) {
            return 1;
        }
        BINARY::setString(1, "from the child", true);
        childWrote.Raise();
        if (!parentWrote.Await()) {
            return 2;
        }
        std::string text;
        BINARY::getString(2, text, 0);
        bool seen = BINARY::getCulture() == 1 && text == "from the parent";
        return seen ? 0 : 3;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(BINARY::open(), 0);
    ASSERT_TRUE(childWrote.Await());

    std::string text;
    EXPECT_EQ(BINARY::getString(1, text, 0), 2u);  // one step per culture the child stored
    EXPECT_EQ(text, "from the child");
    BINARY::getStringInCulture(1, 1, text, 0);
    EXPECT_EQ(text, "from the child");
    BINARY::setCulture(1);
    BINARY::setString(2, "from the parent", false);
    parentWrote.Raise();
    EXPECT_EQ(Wait(child), 0);
}

// Both processes store into one key as fast as they can for a while, each text a new one: with
// the lock in the image no step of the shared counter is lost and no reader sees a text half
// written.
TEST_F(BinaryProcessTest, StoresOfTwoProcessesAreSerialisedByTheLockInTheImage)
{
    if (TestSupport::RunsUnderEmulator()) {
        GTEST_SKIP() << TestSupport::kEmulatedStartTime;
    }
    StringTableImage table(1);
    table.AddKey({"zero"});
    table.AddKey({"start"}, 16);
    StringTableLayout layout;
    TestSupport::PublishConfigurationImage(table.Build(&layout).Bytes());

    // Stores "c-<n>-c" or "p-<n>-p" for a quarter of a second: a text caught half written ends
    // with another letter than it starts with, or with a digit. The stores made, or -1 for a torn
    // text.
    auto storeAWhile = [](char letter) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        uint32_t stores = 0;
        bool torn = false;
        while (std::chrono::steady_clock::now() < until) {
            BINARY::setString(1, letter + ("-" + std::to_string(stores++) + "-") + letter, false);
            std::string text;
            BINARY::getString(1, text, 0);
            torn = torn || text.size() < 5 || (text[0] != 'c' && text[0] != 'p') || text.back() != text[0];
        }
        return torn ? -1 : static_cast<int64_t>(stores);
    };
    int counts[2];
    ASSERT_EQ(pipe(counts), 0);
    MessagingTest::Signal ready;
    MessagingTest::Signal go;
    pid_t child = Spawn([&] {
        if (BINARY::open() != 0) {
            return 1;
        }
        ready.Raise();
        if (!go.Await()) {
            return 2;
        }
        int64_t stores = storeAWhile('c');
        return write(counts[1], &stores, sizeof stores) == sizeof stores ? 0 : 3;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(BINARY::open(), 0);
    ASSERT_TRUE(ready.Await());
    go.Raise();
    int64_t stores = storeAWhile('p');
    int64_t childStores = -2;
    EXPECT_EQ(read(counts[0], &childStores, sizeof childStores), static_cast<ssize_t>(sizeof childStores));
    close(counts[0]);
    close(counts[1]);
    EXPECT_EQ(Wait(child), 0);
    ASSERT_GT(stores, 0);
    ASSERT_GT(childStores, 0);
    EXPECT_EQ(MappedWord(layout.VersionWord(1)), static_cast<uint64_t>(stores + childStores));
}

}  // namespace
}  // namespace SharedDataTest
