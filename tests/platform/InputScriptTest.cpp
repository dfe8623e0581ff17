// The scripted person: one action after another, each only once the program has taken what came
// before it; buttons by their layout number; looking at the panel in scaled time with nobody else
// reading the clock; and a run that waits for input the script will not give.

#include "platform/InputReaders.h"
#include "platform/LayoutButtons.h"
#include "tests/support/DeviceTest.h"

#include "platform/Clock.h"
#include "platform/simulation/InputDevices.h"
#include "platform/simulation/InputScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

using Platform::InputDevices;
using Platform::InputScript;

// The program's end of the nodes, played by the test: it reads the nodes when asked, holds what it
// read until the "UI" takes it, and tells the nodes so.
class FakeReader {
public:
    explicit FakeReader(const std::string& touchHost, const std::string& keyHost)
    {
        touch_ = ::open(touchHost.c_str(), O_RDWR | O_NONBLOCK);
        keys_ = ::open(keyHost.c_str(), O_RDWR | O_NONBLOCK);
        ticket_ = Platform::InputReaders::Attach([this] { return !held_.empty(); });
    }
    ~FakeReader()
    {
        Platform::InputReaders::Detach(ticket_);
        ::close(touch_);
        ::close(keys_);
    }

    // Reads what the nodes hold: key masks as they are, touches as their codes.
    void Read()
    {
        uint16_t mask;
        while (::read(keys_, &mask, sizeof mask) == static_cast<ssize_t>(sizeof mask)) {
            held_.push_back("key " + std::to_string(mask));
            Platform::InputReaders::RecordProcessed(InputDevices::kKeyNode);
        }
        int32_t record[7];
        while (::read(touch_, record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
            held_.push_back("touch " + std::to_string(record[0]) + " " + std::to_string(record[1]) + " " +
                            std::to_string(record[2]));
            Platform::InputReaders::RecordProcessed(InputDevices::kTouchNode);
        }
    }
    // The UI takes everything held.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken(held_.begin(), held_.end());
        held_.clear();
        return taken;
    }

private:
    int touch_ = -1;
    int keys_ = -1;
    int ticket_ = 0;
    std::deque<std::string> held_;
};

class InputScriptPlayTest : public TestSupport::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        InputDevices::Install();
    }
    void TearDown() override
    {
        InputScript::Stop();
        Platform::LayoutButtons::SetFinder(nullptr);
        InputScript::SetStuckAction(nullptr);
        DeviceTest::TearDown();
    }
    void Play(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(InputScript::Parse(text, error)) << error;
    }
};

TEST_F(InputScriptPlayTest, AnActionWaitsUntilTheUITookWhatCameBefore)
{
    Platform::CreateNode(InputDevices::kTouchNode);
    FakeReader reader(Host(InputDevices::kTouchNode), Host(InputDevices::kKeyNode));
    Play("key 8192\nwait 100\nkey 1024\ntap 5 6\n");
    Platform::Delay(500);
    reader.Read();
    // Read, but not taken yet: the next key waits, however long.
    Platform::Delay(5000);
    reader.Read();
    EXPECT_EQ(reader.Take(), (std::vector<std::string>{"key 8192", "key 0"}));
    Platform::Delay(50);
    reader.Read();
    EXPECT_EQ(reader.Take(), (std::vector<std::string>{"key 1024", "key 0"}));
    Platform::Delay(50);
    reader.Read();
    EXPECT_EQ(reader.Take(), (std::vector<std::string>{"touch 1 5 6", "touch 32 5 6"}));
}

TEST_F(InputScriptPlayTest, AnActionWaitingForItsNodeIsNotOvertaken)
{
    Play("tap 5 6\nkey 9\n");
    Platform::Delay(3000);  // the touch driver has not started: the tap waits, and the key too
    int keys = ::open(Host(InputDevices::kKeyNode).c_str(), O_RDWR | O_NONBLOCK);
    uint16_t mask = 0;
    EXPECT_LT(::read(keys, &mask, sizeof mask), 0);
    Platform::CreateNode(InputDevices::kTouchNode);
    int touch = ::open(Host(InputDevices::kTouchNode).c_str(), O_RDWR | O_NONBLOCK);
    Platform::Delay(50);
    int32_t record[7];
    ASSERT_EQ(::read(touch, record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 1);
    ASSERT_EQ(::read(touch, record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 32);
    Platform::Delay(50);
    ASSERT_EQ(::read(keys, &mask, sizeof mask), 2);
    EXPECT_EQ(mask, 9);
    ::close(touch);
    ::close(keys);
}

TEST_F(InputScriptPlayTest, InScaledTimeThePersonActsWithoutAnyoneReadingTheClock)
{
    Platform::Clock::UseScaledTime(100.0);
    Play("wait 1000\nkey 7\n");
    int keys = ::open(Host(InputDevices::kKeyNode).c_str(), O_RDWR | O_NONBLOCK);
    uint16_t mask = 0;
    // 300 ms of real time are 30 s of device time; nothing here touches the clock.
    for (int i = 0; i < 30 && ::read(keys, &mask, sizeof mask) != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(mask, 7);
    ::close(keys);
}

TEST_F(InputScriptPlayTest, ButtonsArePressedOrTappedAsTheProgramFindsThem)
{
    Platform::CreateNode(InputDevices::kTouchNode);
    bool layoutShown = false;
    Platform::LayoutButtons::SetFinder([&layoutShown](int button, bool touch, Platform::LayoutButtons::Action& action) {
        if (!layoutShown) {
            return false;
        }
        action.key = !touch && button != 5;  // button 5 has no key here
        action.mask = static_cast<uint16_t>(1 << button);
        action.x = 100 * button;
        action.y = 10;
        return true;
    });
    FakeReader reader(Host(InputDevices::kTouchNode), Host(InputDevices::kKeyNode));
    Play("button 2\ntap-button 3\nbutton 5\n");
    Platform::Delay(1000);
    reader.Read();
    EXPECT_TRUE(reader.Take().empty());  // no layout yet: the person waits
    layoutShown = true;
    std::vector<std::string> taken;
    for (int i = 0; i < 3; ++i) {
        Platform::Delay(50);
        reader.Read();
        for (const std::string& seen : reader.Take()) {
            taken.push_back(seen);
        }
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"key 4", "key 0", "touch 1 300 10", "touch 32 300 10", "touch 1 500 10",
                                               "touch 32 500 10"}));

    const char* bad[] = {"button 0", "button 6", "tap-button", "button 1 2"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    Platform::LayoutButtons::SetFinder(nullptr);
    std::string error;
    EXPECT_FALSE(InputScript::Parse("button 1\n", error));
    EXPECT_NE(error.find("layout"), std::string::npos) << error;
}

// A wait is milliseconds on the script's clock of nanoseconds: one that the clock cannot count
// (found by fuzzing: the product overflowed) is refused with its line, however it is reached.
TEST_F(InputScriptPlayTest, WaitsBeyondWhatTheClockCountsAreRefused)
{
    struct Case {
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {"wait 8214748364767483647\nkey 1\n", false},
        {"wait 9223372036854775807\n", false},
        {"wait 99999999999999999999\n", false},                     // strtol's saturation too
        {"wait 1576800000000\nwait 1576800000000\nkey 1\n", true},  // 50 years and 50 years
        {"wait 1576800000000\nwait 1576800000001\nkey 1\n", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(c.taken, InputScript::Parse(c.text, error)) << c.text << error;
        if (!c.taken) {
            EXPECT_NE(error.find("more than 100 years"), std::string::npos) << c.text << error;
        }
        InputScript::Stop();
    }
}

TEST_F(InputScriptPlayTest, ARunWaitingForInputThatWillNotComeIsStuck)
{
    std::vector<std::string> reasons;
    InputScript::SetStuckAction([&reasons](const std::string& reason) { reasons.push_back(reason); });
    struct Case {
        const char* name;
        const char* script;
        bool readKeys;  // the program reads what the person gives
        const char* reason;
    } cases[] = {
        {"the script has ended", "key 1\n", true, "nothing follows line 1 (key 1)"},
        {"its input is not taken", "key 1\nkey 2\n", false, "line 1 (key 1): the device has not taken it"},
        {"it cannot be played", "tap 1 2\n", true, "line 1 (tap 1 2): it cannot be played"},
        {"a scripted wait is no stuck run", "wait 200000\nkey 1\n", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reasons.clear();
        FakeReader reader(Host(InputDevices::kTouchNode), Host(InputDevices::kKeyNode));
        Play(c.script);
        // The UI waits for input in vain, second after second, for two minutes.
        for (int second = 0; second < 120; ++second) {
            Platform::Delay(1000);
            if (c.readKeys) {
                reader.Read();
                reader.Take();
            }
            Platform::InputReaders::WaitedInVain();
            if (second < 55) {
                EXPECT_TRUE(reasons.empty()) << second;
            }
        }
        if (!c.reason) {
            EXPECT_TRUE(reasons.empty());
            continue;
        }
        ASSERT_EQ(reasons.size(), 1u);  // said once
        EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
        EXPECT_NE(reasons[0].find("waited 60 s for input"), std::string::npos) << reasons[0];
        InputScript::Stop();
        reader.Read();
        reader.Take();
    }
}

}  // namespace
