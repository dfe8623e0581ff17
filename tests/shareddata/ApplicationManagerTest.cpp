// The application manager's construction from a published image and its translations: events,
// variables, reserved strings, the own configuration record, the NVMgr actions and the
// no-subscribe flag.

#include "tests/support/ApplicationManagerFixture.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/NotificationRegistry.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "CoreSystem/SharedData/ConfList.h"
#include "CoreSystem/SharedData/DBSHM.h"
#include "CoreSystem/SharedData/DuplicateText.h"
#include "CoreSystem/SharedData/ListDefinition.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ApplicationManagerTest {
namespace {

using CoreSystem::ApplicationManager;

class ApplicationManagerTest : public ApplicationManagerFixture {};

constexpr int32_t kOwn = -1;
constexpr int32_t kUnknownApplication = 999;
// A sent marker event (local 3 -> key 120) shows that nothing went before it.
constexpr int32_t kMarkerEvent = 3;
constexpr int32_t kMarkerKey = 120;

struct EventCase {
    const char* what;
    int32_t localEvent;
    int32_t application;
    bool withMessage;
    int32_t sentKey;  // 0: nothing sent
    bool reported;    // the invalid-id line on standard output
};

TEST_F(ApplicationManagerTest, SendEventTranslatesAndPublishesOnlyPositiveKeys)
{
    Publish();
    auto hub = Listen("HubEvent");
    auto alpha = Make("Alpha");
    const std::string invalidLine = "APP " + std::to_string(getpid()) + " SENT AN INVALID EVENT ID -7\n";
    const EventCase cases[] = {
        {"known, the first of a repeated number", 3, kOwn, false, 120, false},
        {"known, own application by its channel id", 3, alpha->OwnActionChannelId(), false, 120, false},
        {"known, with a message", 3, kOwn, true, 120, false},
        {"unknown number", 4, kOwn, false, 0, false},
        {"event key 0", 5, kOwn, false, 0, false},
        {"event key 0, with a message", 5, kOwn, true, 0, false},
        {"negative event key", 6, kOwn, false, 0, true},
        {"negative event key, with a message", 6, kOwn, true, 0, true},
        {"unknown application", 3, kUnknownApplication, false, 0, false},
    };
    for (const EventCase& c : cases) {
        auto message = MakeMessage(77, {11, 12});
        TestSupport::StdoutCapture capture;
        if (c.withMessage) {
            alpha->SendEvent(c.localEvent, *message, c.application);
        } else {
            alpha->SendEvent(c.localEvent, c.application);
        }
        EXPECT_EQ(capture.Text(), c.reported ? invalidLine : std::string()) << c.what;
        if (c.sentKey != 0) {
            EXPECT_EQ(Next(*hub), c.withMessage ? Words({c.sentKey, 11, 12}) : Words({c.sentKey})) << c.what;
            if (c.withMessage) {
                EXPECT_EQ(message->getId(), c.sentKey) << c.what;
            }
        } else {
            alpha->SendEvent(kMarkerEvent, kOwn);
            EXPECT_EQ(Next(*hub), Words({kMarkerKey})) << c.what;
        }
    }
}

TEST_F(ApplicationManagerTest, SetVariablesKeepsOnlyKnownNumbersInPlace)
{
    Publish();
    auto alpha = Make("Alpha");
    uint32_t numbers[] = {1, 5, 7};
    double values[] = {1.5, 2.5, 3.5};
    alpha->SetVariables(3, numbers, values, kOwn);
    EXPECT_EQ(numbers[0], 2u);
    EXPECT_EQ(numbers[1], 4u);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 3.5);
    double value = -1;
    EXPECT_EQ(DBSHM::GetValue(2, value), 1);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(DBSHM::GetValue(4, value), 1);
    EXPECT_EQ(value, 3.5);
    EXPECT_EQ(DBSHM::GetValue(3, value), 0);  // never written

    // An unknown application leaves the arrays and the store alone.
    uint32_t others[] = {2};
    double otherValues[] = {9.0};
    alpha->SetVariables(1, others, otherValues, kUnknownApplication);
    EXPECT_EQ(others[0], 2u);
    EXPECT_EQ(DBSHM::GetValue(3, value), 0);

    alpha->SetVariable(2, 6.25, kOwn);
    EXPECT_EQ(DBSHM::GetValue(3, value), 1);
    EXPECT_EQ(value, 6.25);
    alpha->SetVariable(8, 1.0, kOwn);  // unknown: nothing to check but that nothing breaks
}

struct StringCase {
    const char* what;
    int32_t localString;
    int32_t application;
    int expectedResult;
    int32_t expectedKey;  // GetReservedStringKey
};

TEST_F(ApplicationManagerTest, ReservedStringsStoreOnlyUnderPositiveKeys)
{
    Publish();
    auto alpha = Make("Alpha");
    const StringCase cases[] = {
        {"positive key, the first of a repeated number", 0, kOwn, 0, 1},
        {"key 0 is returned", 1, kOwn, 0, 0},
        {"negative key is returned", 2, kOwn, -5, -5},
        {"unknown number", 8, kOwn, -1, -1},
        {"unknown application", 0, kUnknownApplication, -1, -1},
    };
    for (const StringCase& c : cases) {
        EXPECT_EQ(alpha->GetReservedStringKey(c.localString, c.application), c.expectedKey) << c.what;
        EXPECT_EQ(alpha->SetReservedString(c.localString, c.what, false, c.application), c.expectedResult) << c.what;
    }
    // Only the first case stored a text; key 3 (the repeated number's second key) holds none.
    std::string text;
    EXPECT_NE(BINARY::getString(1, text, 0), 0u);
    EXPECT_EQ(text, "positive key, t");  // cut to the record's capacity - 1
    for (uint32_t key : {0u, 2u, 3u}) {
        std::string other;
        BINARY::getString(key, other, 0);
        EXPECT_EQ(other, "") << key;
    }

    EXPECT_EQ(alpha->GetReservedString(0, 0, kOwn), "positive key, t");
    const uint32_t version = BINARY::getString(1, text, 0);
    EXPECT_EQ(alpha->GetReservedString(0, version, kOwn), "");  // unchanged since that version
    EXPECT_EQ(alpha->GetReservedString(8, 0, kOwn), "");
    EXPECT_EQ(alpha->GetReservedString(2, 0, kOwn), "");  // negative key

    // The pass-throughs keep the same rule for keys <= 0.
    EXPECT_EQ(alpha->SetStringText(-3, "x", true), -3);
    EXPECT_EQ(alpha->SetStringText(3, "three", true), 0);
    EXPECT_EQ(alpha->GetStringText(3, 0), "three");
}

TEST_F(ApplicationManagerTest, OwnConfigurationRecord)
{
    Publish();
    conf::ListDefinition view;
    auto alpha = Make("Alpha");
    EXPECT_EQ(alpha->GetApplicationRecord(view, kUnknownApplication), 0);
    EXPECT_FALSE(view.isBound());
    ASSERT_EQ(alpha->GetApplicationRecord(view, kOwn), 1);
    EXPECT_EQ(view.base(), BINARY::getBase());
    EXPECT_EQ(view.getRecord(), static_cast<uint8_t*>(BINARY::getBase()) + alphaRecord_);
    EXPECT_EQ(view.typeTag(), kAlphaRecordTag);

    // Field 28 of 0, and a reference past the image's end: no record.
    conf::ListDefinition other;
    EXPECT_EQ(Make("Beta")->GetApplicationRecord(other, kOwn), 0);
    EXPECT_EQ(Make("Gamma")->GetApplicationRecord(other, kOwn), 0);
    EXPECT_FALSE(other.isBound());

    // Delta's 12-byte record at the image's end: a view of 12 bytes binds, one of 32 does not,
    // and the result says so.
    auto delta = Make("Delta");
    conf::ConfList fits;
    EXPECT_EQ(delta->GetApplicationRecord(fits, kOwn), 1);
    EXPECT_TRUE(fits.isBound());
    EXPECT_EQ(fits.recordId(), 50301u);
    conf::ListDefinition tooLarge;
    EXPECT_EQ(delta->GetApplicationRecord(tooLarge, kOwn), 0);
    EXPECT_FALSE(tooLarge.isBound());
}

// Names are read within their list: "Gamma" has capacity 5 and no terminator, so the bytes that
// follow ("XYZ") are no part of it; an unreadable name matches no manager, not even "".
TEST_F(ApplicationManagerTest, ApplicationNamesAreReadWithinTheirList)
{
    Publish();
    const std::map<std::string, bool> served = {{"Gamma", true}, {"GammaXYZ", false}, {"Gam", false},
                                                {"", false},     {"Alpha", true},     {"alpha", false}};
    for (const auto& [name, found] : served) {
        EXPECT_EQ(Make(name)->OwnActionChannelId() != -1, found) << '"' << name << '"';
    }
}

TEST_F(ApplicationManagerTest, SubscribedAndNoSubscribeManagers)
{
    Publish();
    NM::NMClient registry(true);
    const int alphaAction = registry.getChannelId("AlphaAction");
    {
        auto translating = Make("Alpha", true);
        EXPECT_EQ(translating->OwnActionChannelId(), -1);
        EXPECT_EQ(NM::LoadReceiver(NM::ConnectionManagement::slots[alphaAction]), NM::kNoReceiver);
        // The entry is stored under -1 and a negative application finds it.
        EXPECT_EQ(translating->GetReservedStringKey(0, kOwn), 1);
        auto hub = Listen("HubEvent");
        translating->SendEvent(3, kOwn);
        EXPECT_EQ(Next(*hub), Words({120}));
        // Its own channel is -1: nothing can be sent to itself.
        auto message = MakeMessage(1, {});
        EXPECT_EQ(translating->SendToSelf(*message), -1);
    }
    auto receiving = Make("Alpha");
    EXPECT_EQ(receiving->OwnActionChannelId(), alphaAction);
    EXPECT_NE(NM::LoadReceiver(NM::ConnectionManagement::slots[alphaAction]), NM::kNoReceiver);
    EXPECT_EQ(receiving->GetReservedStringKey(0, alphaAction), 1);
}

void ExpectNVMgrActions(ApplicationManager& manager, int32_t id0, int32_t id2, int32_t id6)
{
    auto nvMgr = Listen("NVMgrAction");
    EXPECT_EQ(manager.SendNVMgrAction0(5), 8);
    EXPECT_EQ(manager.SendNVMgrAction2(), 8);
    EXPECT_EQ(manager.SendNVMgrAction6(-9), 8);
    EXPECT_EQ(Next(*nvMgr), Words({id0, 5}));
    EXPECT_EQ(Next(*nvMgr), Words({id2, 0}));
    EXPECT_EQ(Next(*nvMgr), Words({id6, -9}));
}

TEST_F(ApplicationManagerTest, NVMgrActionsCarryTheConfiguredIds)
{
    Publish(true);
    auto alpha = Make("Alpha");
    ExpectNVMgrActions(*alpha, 50100, 50102, 50106);
}

// Without an application "NVMgr" the actions go out with id 0, which no action has.
TEST_F(ApplicationManagerTest, NVMgrActionsWithoutNVMgrCarryIdZero)
{
    Publish(false);
    auto alpha = Make("Alpha");
    ExpectNVMgrActions(*alpha, 0, 0, 0);
}

TEST_F(ApplicationManagerTest, ReservedStringKeysKeepTheFirstKeyOfAnId)
{
    Publish();
    auto alpha = Make("Alpha");
    const std::map<int32_t, int32_t> expected = {{60001, 1}, {60002, 2}};
    EXPECT_EQ(alpha->ReservedStringKeys(), expected);
    EXPECT_EQ(&Make("Beta")->ReservedStringKeys(), &alpha->ReservedStringKeys());  // one for the process
}

TEST(DuplicateTextTest, CopiesTextAndTerminator)
{
    for (const char* text : {"", "NVMgrAction", "with\ttab"}) {
        std::unique_ptr<char[]> copy = CoreSystem::DuplicateText(text);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), text);
        EXPECT_STREQ(copy.get(), text);
    }
    EXPECT_EQ(CoreSystem::DuplicateText(nullptr), nullptr);
}

}  // namespace
}  // namespace ApplicationManagerTest
