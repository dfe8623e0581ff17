/*
 * Turns script text into touch and key writes on the device clock. Parse reads line by line,
 * strips # comments, reads every word after the verb as a number and moves a running time on at
 * each wait; every other verb becomes an action stamped with that time. Only after all lines parse
 * are the actions handed to Clock::After, so a bad line schedules nothing. An action whose write
 * fails is scheduled again 100 ms later, up to kRetries times.
 */
#include "InputScript.h"

#include "Clock.h"
#include "InputDevices.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace Platform {

namespace {

// strtol with base 0 takes decimal, 0x hex and leading-zero octal, so "0x20" gives 32; trailing
// characters, as in "12a", make it false.
bool Number(const std::string& word, long& value)
{
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtol(word.c_str(), &end, 0);
    return *end == '\0';
}

struct Action {
    std::chrono::milliseconds at;
    std::function<bool()> run;
};

// A node that is not there yet (its driver has not started) is tried again a little later.
constexpr std::chrono::milliseconds kRetryAfter(100);
// 600 retries 100 ms apart give up after a minute of device time.
constexpr int kRetries = 600;

void Schedule(std::chrono::milliseconds delay, std::function<bool()> run, int triesLeft)
{
    Clock::After(delay, [run, triesLeft] {
        // The retry copies run, so each later try calls the same writer; a success or the last try
        // ends the chain.
        if (!run() && triesLeft > 0) {
            Schedule(kRetryAfter, run, triesLeft - 1);
        }
    });
}

}  // namespace

bool InputScript::Parse(const std::string& text, std::string& error)
{
    std::vector<Action> actions;
    std::chrono::milliseconds now(0);
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string::size_type hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;) {
            parts.push_back(word);
        }
        if (parts.empty()) {
            continue;
        }
        std::vector<long> numbers;
        // Numbers are checked before the verb, so "foo 1x" reports the bad number rather than the
        // unknown action.
        for (size_t i = 1; i < parts.size(); ++i) {
            long value = 0;
            if (!Number(parts[i], value)) {
                error = "line " + std::to_string(lineNumber) + ": not a number: " + parts[i];
                return false;
            }
            numbers.push_back(value);
        }
        const std::string& verb = parts[0];
        auto need = [&](size_t count) {
            if (numbers.size() != count) {
                error = "line " + std::to_string(lineNumber) + ": " + verb + " takes " + std::to_string(count) +
                        " number(s)";
                return false;
            }
            return true;
        };
        if (verb == "wait") {
            // need sets its own message for a wrong count; the negative-wait message fills error
            // only when error is still empty.
            if (!need(1) || numbers[0] < 0) {
                if (error.empty()) {
                    error = "line " + std::to_string(lineNumber) + ": a wait cannot be negative";
                }
                return false;
            }
            // Example: wait 2500 then tap 770 50 schedules the tap at 2500 ms; a further wait 100
            // puts the next action at 2600 ms.
            now += std::chrono::milliseconds(numbers[0]);
        } else if (verb == "tap" || verb == "press" || verb == "move" || verb == "release") {
            if (!need(2)) {
                return false;
            }
            int32_t x = static_cast<int32_t>(numbers[0]);
            int32_t y = static_cast<int32_t>(numbers[1]);
            // press gives 1, move 4, anything else 32; a tap ignores the code and writes its own
            // press and release.
            int32_t code = verb == "press" ? 1 : verb == "move" ? 4 : 32;
            bool tap = verb == "tap";
            actions.push_back({now, [x, y, code, tap] {
                                   return tap ? InputDevices::Tap(x, y) : InputDevices::WriteTouch(code, x, y);
                               }});
        } else if (verb == "key") {
            // The mask must fit 16 bits, 0 to 0xFFFF, before it is narrowed to uint16_t.
            if (!need(1) || numbers[0] < 0 || numbers[0] > 0xFFFF) {
                if (error.empty()) {
                    error = "line " + std::to_string(lineNumber) + ": a key mask has 16 bits";
                }
                return false;
            }
            uint16_t mask = static_cast<uint16_t>(numbers[0]);
            actions.push_back({now, [mask] { return InputDevices::PressKey(mask); }});
        } else {
            error = "line " + std::to_string(lineNumber) + ": unknown action " + verb;
            return false;
        }
    }
    // Reached only when every line parsed, so scheduling is all or nothing.
    for (Action& action : actions) {
        Schedule(action.at, std::move(action.run), kRetries);
    }
    return true;
}

bool InputScript::Load(const std::string& hostPath, std::string& error)
{
    std::ifstream file(hostPath);
    if (!file) {
        error = "cannot read " + hostPath;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), error);
}

}  // namespace Platform
