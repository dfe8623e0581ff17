#include "CoreSystem/M2InputQueue.h"
#include "platform/simulation/InputDevices.h"
#include "tests/support/DeviceTest.h"
#include "tests/support/Eventually.h"

#include <chrono>
#include <vector>

namespace {

using CoreSystem::InputEvent;
using CoreSystem::M2InputQueue;
using Platform::InputDevices;

struct Seen {
    int kind;
    int code;  // touch or key event code
    int value; // contact for touches, mask for keys
    bool operator==(const Seen& o) const { return kind == o.kind && code == o.code && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << s.kind << "," << s.code << "," << s.value << "}";
}

std::vector<Seen> Drain(M2InputQueue& queue)
{
    std::vector<Seen> seen;
    for (;;) {
        InputEvent event = queue.Pop(0);
        if (event.kind == InputEvent::kNone) {
            return seen;
        }
        seen.push_back(event.kind == InputEvent::kTouch ? Seen{1, event.touchEventCode, event.contact}
                                                        : Seen{2, event.keyEventCode, event.keyMask});
    }
}

class InputQueueTest : public TestSupport::DeviceTest {};

TEST_F(InputQueueTest, RunsOfMovesCollapseIntoTheNewest)
{
    M2InputQueue queue(true);
    queue.InjectTouch(1, 10, 10);
    queue.InjectTouch(4, 11, 10);
    queue.InjectTouch(4, 12, 10);
    queue.InjectTouch(4, 13, 10);
    queue.InjectTouch(32, 13, 10);
    std::deque<InputEvent> copy;
    queue.CopyQueue(copy);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[1].x, 13);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{1, 1, 0}, {1, 4, 0}, {1, 32, 0}}));
}

TEST_F(InputQueueTest, NewContactWhileDownAddsTheMissingEvents)
{
    M2InputQueue queue(true);
    InputEvent press;
    press.kind = InputEvent::kTouch;
    press.touchEventCode = 1;
    press.contact = 1;
    queue.ProcessTouch(press);
    // A move by contact 2: press of 2 and release of 1 are taken before what was pending.
    InputEvent move = press;
    move.touchEventCode = 4;
    move.contact = 2;
    move.x = 77;
    queue.ProcessTouch(move);
    std::deque<InputEvent> copy;
    queue.CopyQueue(copy);
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[0].x, 77);
    EXPECT_EQ(copy[1].x, 77);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{1, 1, 2}, {1, 32, 1}, {1, 1, 1}, {1, 4, 2}}));

    // A press by contact 3 while 2 is down: release of 2 at the front, the press at the back.
    queue.InjectTouch(32, 0, 0);  // contact 0 ends the old one without extras
    Drain(queue);
    InputEvent second = press;
    second.contact = 5;
    queue.ProcessTouch(second);
    InputEvent third = press;
    third.contact = 6;
    queue.ProcessTouch(third);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{1, 32, 5}, {1, 1, 5}, {1, 1, 6}}));
}

TEST_F(InputQueueTest, KeyMasksBecomePressReleaseAndCombinations)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> masks;
        std::vector<Seen> expected;
    } cases[] = {
        {"single key", {0x0001, 0}, {{2, 2, 0x0001}, {2, 3, 0x0001}}},
        {"combination from one key", {0x0001, 0x0003, 0x0001, 0}, {{2, 2, 0x0001}, {2, 1, 0x0003}, {2, 3, 0x0001}}},
        {"combination at once", {0x0003}, {{2, 1, 0x0003}}},
        {"repeated mask", {0x0004, 0x0004, 0x0004}, {{2, 2, 0x0004}}},
        {"growing combination", {0x0003, 0x0007, 0x0003, 0}, {{2, 1, 0x0003}, {2, 1, 0x0007}}},
        {"exchanged key", {0x0001, 0x0002, 0}, {{2, 2, 0x0001}, {2, 3, 0x0002}}},
    };
    for (const Case& c : cases) {
        M2InputQueue queue(true);
        std::vector<Seen> seen;
        for (uint16_t mask : c.masks) {
            queue.InjectKey(0, mask);
            for (const Seen& s : Drain(queue)) {
                seen.push_back(s);
            }
        }
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(InputQueueTest, CombinationTakenBeforeTheReleaseOfTheSingleKey)
{
    M2InputQueue queue(true);
    queue.InjectKey(0, 0x0001);
    Drain(queue);
    queue.InjectKey(0, 0x0003);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{2, 1, 0x0003}, {2, 3, 0x0001}}));
}

// Records that wait together, with no pop in between: keys come out ahead of touches and in the
// order the keys changed, the records of one change in their own order.
TEST_F(InputQueueTest, WaitingRecordsAreTakenInTheirOrder)
{
    struct Input {
        bool key;
        int value;  // key mask, or touch event code
    };
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        std::vector<Seen> expected;
    } cases[] = {
        {"two presses",
         {{true, 8192}, {true, 0}, {true, 1024}, {true, 0}},
         {{2, 2, 8192}, {2, 3, 8192}, {2, 2, 1024}, {2, 3, 1024}}},
        {"a combination after a key",
         {{true, 0x0004}, {true, 0}, {true, 0x0001}, {true, 0x0003}, {true, 0}},
         {{2, 2, 0x0004}, {2, 3, 0x0004}, {2, 2, 0x0001}, {2, 1, 0x0003}, {2, 3, 0x0001}}},
        {"keys ahead of touches",
         {{false, 1}, {true, 32}, {false, 32}, {true, 0}, {false, 1}},
         {{2, 2, 32}, {2, 3, 32}, {1, 1, 0}, {1, 32, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        M2InputQueue queue(true);
        for (const Input& input : c.inputs) {
            if (input.key) {
                queue.InjectKey(0, static_cast<uint16_t>(input.value));
            } else {
                queue.InjectTouch(input.value, 5, 5);
            }
        }
        EXPECT_EQ(Drain(queue), c.expected) << c.name;
    }
}

// A move by a new contact after the old one moved: the old contact's release stays, also when
// nothing else was pending; only a pending move gives way to the newer one.
TEST_F(InputQueueTest, ChangeOfContactDuringAMoveKeepsTheRelease)
{
    M2InputQueue queue(true);
    InputEvent touch;
    touch.kind = InputEvent::kTouch;
    touch.touchEventCode = 1;
    touch.contact = 1;
    queue.ProcessTouch(touch);
    touch.touchEventCode = 4;
    queue.ProcessTouch(touch);
    Drain(queue);
    touch.contact = 2;
    queue.ProcessTouch(touch);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{1, 1, 2}, {1, 32, 1}, {1, 4, 2}}));

    // With a move of the old contact pending, that move gives way and the release stays.
    queue.ProcessTouch(touch);  // contact 2 moves on, and stays pending
    touch.contact = 3;
    queue.ProcessTouch(touch);
    EXPECT_EQ(Drain(queue), (std::vector<Seen>{{1, 1, 3}, {1, 32, 2}, {1, 4, 3}}));
}

TEST_F(InputQueueTest, PopWaitsOnlyWhenPostingIsOn)
{
    using namespace std::chrono;
    M2InputQueue queue(true);
    auto start = Platform::Clock::Monotonic();
    EXPECT_EQ(queue.Pop(1).kind, InputEvent::kNone);
    EXPECT_EQ(duration_cast<milliseconds>(Platform::Clock::Monotonic() - start).count(), 1000);
    start = Platform::Clock::Monotonic();
    EXPECT_EQ(queue.Pop(0).kind, InputEvent::kNone);
    EXPECT_EQ(Platform::Clock::Monotonic(), start);

    M2InputQueue silent(false);
    silent.InjectTouch(1, 0, 0);
    start = Platform::Clock::Monotonic();
    EXPECT_EQ(silent.Pop(5).kind, InputEvent::kTouch);
    EXPECT_EQ(silent.Pop(5).kind, InputEvent::kNone);
    EXPECT_EQ(Platform::Clock::Monotonic(), start);
}

TEST_F(InputQueueTest, SwapQueueTakesThePendingRecords)
{
    M2InputQueue queue(false);
    queue.InjectTouch(1, 1, 2);
    std::deque<InputEvent> mine;
    queue.SwapQueue(mine);
    EXPECT_EQ(mine.size(), 1u);
    EXPECT_EQ(queue.Pop(0).kind, InputEvent::kNone);
}

// Waits (in real time, briefly) until the queue holds the given number of records.
bool WaitForRecords(M2InputQueue& queue, size_t count)
{
    return TestSupport::Eventually([&] {
        std::deque<InputEvent> copy;
        queue.CopyQueue(copy);
        return copy.size() >= count;
    });
}

TEST_F(InputQueueTest, ReaderThreadsTakeRecordsFromTheDriverNodes)
{
    Platform::InputDevices::Install();
    Platform::CreateNode(InputDevices::kTouchNode);
    M2InputQueue queue(true);
    queue.StartKeyThread();
    queue.StartTouchThread();
    ASSERT_TRUE(InputDevices::Tap(120, 340));
    ASSERT_TRUE(InputDevices::PressKey(0x0010));
    ASSERT_TRUE(WaitForRecords(queue, 4));
    std::vector<Seen> seen = Drain(queue);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{1, 32, 0}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{2, 3, 0x0010}), seen.end());
    // The destructor stops and joins both readers although their nodes never end.
}

TEST_F(InputQueueTest, MissingDriversEndOnlyTheirThread)
{
    TestSupport::StdoutCapture capture;
    {
        M2InputQueue queue(true);
        queue.StartTouchThread();
        queue.StartKeyThread();
        queue.StopThreads();
        queue.InjectKey(0, 1);
        EXPECT_EQ(queue.Pop(1).kind, InputEvent::kKey);
    }
    std::string text = capture.Text();
    EXPECT_NE(text.find("Could not initialize touch driver"), std::string::npos);
    EXPECT_NE(text.find("Could not initialize key driver"), std::string::npos);
}

}  // namespace
