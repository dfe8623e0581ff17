// The input script the live page records: its waits count device time from one whole
// millisecond to the next, so that they add up to the time that passed and a replay does not
// drift however the events fall between milliseconds.

#include "tools/live/InputRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using Nanoseconds = Platform::Clock::Nanoseconds;

// The sum of the script's "wait N" lines, in milliseconds.
long WaitsOf(const std::string& script)
{
    std::istringstream lines(script);
    long total = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "wait ") == 0) {
            total += std::stol(line.substr(5));
        }
    }
    return total;
}

TEST(InputRecorderTest, WaitsAddUpToTheTimeThatPassed)
{
    struct Case {
        long stepMicros;
        int events;
    };
    // Ten events 1.6 ms apart are 16 ms; each wait alone would round to 1 ms (10 ms in all).
    for (const Case& c : {Case{1600, 10}, Case{999, 30}, Case{2500, 8}, Case{1000, 5}}) {
        Live::InputRecorder recorder;
        const Nanoseconds start(std::chrono::seconds(3));
        recorder.StartBoot(1, start);
        for (int i = 1; i <= c.events; ++i) {
            const Nanoseconds at = start + std::chrono::microseconds(c.stepMicros * i);
            if (i % 2) {
                recorder.Key(0x2000, at);
            } else {
                recorder.Touch(1, 10, 20, at);
            }
        }
        EXPECT_EQ(WaitsOf(recorder.Script()), c.stepMicros * c.events / 1000)
            << c.events << " events " << c.stepMicros << " us apart:\n" << recorder.Script();
    }
}

}  // namespace
