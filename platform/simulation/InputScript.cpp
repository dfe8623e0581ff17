#include "platform/simulation/InputScript.h"

#include "platform/Clock.h"
#include "platform/InputReaders.h"
#include "platform/LayoutButtons.h"
#include "platform/SimulationReset.h"
#include "platform/simulation/InputDevices.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace Platform {

namespace {

using Nanoseconds = Clock::Nanoseconds;

// 64 bits whatever a long holds: a wait of a hundred years in milliseconds needs 42.
bool Number(const std::string& word, int64_t& value)
{
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoll(word.c_str(), &end, 0);
    return *end == '\0';
}

struct Action {
    Nanoseconds at;    // script time, from the load
    std::string text;  // "line 4 (key 1024)", for the reports
    // Delivers the action whole; false when it cannot be played yet.
    std::function<bool()> play;
};

// The waits of one script add up to this at most, so that its times, counted from any load, stay
// far inside what the clock's nanoseconds hold (about 292 years).
constexpr long kLongestScriptYears = 100;
constexpr Nanoseconds kLongestScript = std::chrono::hours(24 * 365 * kLongestScriptYears);

// How often the person looks at the panel: every 10 ms of device time, and no more often than
// every millisecond of real time.
constexpr Nanoseconds kLookEvery = std::chrono::milliseconds(10);
constexpr Nanoseconds kShortestRealLook = std::chrono::milliseconds(1);

std::mutex hooksMutex;
std::function<void(const std::string&)> stuckAction;

// The script being played. One at a time; a new one replaces it.
class Player : public std::enable_shared_from_this<Player> {
public:
    explicit Player(std::vector<Action> actions) : actions_(std::move(actions))
    {
        start_ = Clock::Monotonic();
        progress_ = start_;
    }
    ~Player() { Stop(); }

    void Start()
    {
        if (Clock::IsVirtual()) {
            // A thread sleeping in virtual time would run the clock away: the person looks on the
            // clock's own schedule instead, whenever the program moves the clock on.
            Schedule(weak_from_this());
        } else {
            // In real and scaled time nobody else need read the clock while the UI waits for a
            // button: the person looks from a thread of its own.
            thread_ = std::thread([this] {
                while (!stopping_) {
                    Nanoseconds look = kLookEvery;
                    Nanoseconds real = Clock::RealDuration(look);
                    if (real.count() > 0 && real < kShortestRealLook) {
                        look = Nanoseconds(look.count() * kShortestRealLook.count() / real.count());
                    }
                    Clock::Sleep(look);
                    Look();
                }
            });
        }
    }

    void Stop()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

private:
    static void Schedule(std::weak_ptr<Player> weak)
    {
        Clock::After(kLookEvery, [weak] {
            std::shared_ptr<Player> self = weak.lock();
            if (self && !self->stopping_) {
                self->Look();
                Schedule(weak);
            }
        });
    }

    // One look at the panel: the next action plays when its time has come and the UI has taken
    // what came before it.
    void Look()
    {
        const Nanoseconds now = Clock::Monotonic();
        std::string stuck;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (delivered_) {
                if (!InputDevices::AllTaken()) {
                    stuck = StuckReason(actions_[next_ - 1].text + ": the device has not taken it");
                } else {
                    delivered_ = false;
                    progress_ = now;
                }
            }
            if (!delivered_) {
                if (next_ == actions_.size()) {
                    stuck = StuckReason(next_ == 0 ? "the script has no action"
                                                   : "nothing follows " + actions_[next_ - 1].text);
                } else if (now >= start_ + actions_[next_].at) {
                    if (actions_[next_].play()) {
                        delivered_ = true;
                        progress_ = now;
                        ++next_;
                    } else {
                        stuck = StuckReason(actions_[next_].text + ": it cannot be played");
                    }
                }
            }
        }
        if (!stuck.empty()) {
            std::function<void(const std::string&)> action;
            {
                std::lock_guard<std::mutex> lock(hooksMutex);
                action = stuckAction;
            }
            if (action) {
                action(stuck);
            }
        }
    }

    // The reason to report, once, when the device has waited for input in vain for a minute
    // since the script last got on; empty otherwise.
    std::string StuckReason(const std::string& what)
    {
        if (stuckReported_) {
            return std::string();
        }
        Nanoseconds vain = InputReaders::LastWaitInVain();
        if (vain < progress_ + InputScript::kStuckAfter) {
            return std::string();
        }
        stuckReported_ = true;
        return "the device has waited " + std::to_string(InputScript::kStuckAfter.count()) + " s for input, and " +
               what;
    }

    std::vector<Action> actions_;
    std::mutex mutex_;
    size_t next_ = 0;
    bool delivered_ = false;  // the last action played, and the UI has not taken all of it yet
    bool stuckReported_ = false;
    Nanoseconds start_{0};
    Nanoseconds progress_{0};  // when the script last got on: an action played or taken
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::mutex playerMutex;
std::shared_ptr<Player> player;

// A reset of the simulation stops the script first.
[[maybe_unused]] const bool stopsAtReset = (AtResetSimulation([] { InputScript::Stop(); }), true);

bool ResolveAndPlay(int button, bool touch)
{
    LayoutButtons::Action action;
    if (!LayoutButtons::Find(button, touch, action)) {
        return false;
    }
    return action.key ? InputDevices::PressKey(action.mask) : InputDevices::Tap(action.x, action.y);
}

}  // namespace

bool InputScript::Parse(const std::string& text, std::string& error)
{
    std::vector<Action> actions;
    Nanoseconds now(0);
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
        const std::string where = "line " + std::to_string(lineNumber);
        std::vector<int64_t> numbers;
        for (size_t i = 1; i < parts.size(); ++i) {
            int64_t value = 0;
            if (!Number(parts[i], value)) {
                error = where + ": not a number: " + parts[i];
                return false;
            }
            numbers.push_back(value);
        }
        const std::string& verb = parts[0];
        std::string shown = verb;
        for (int64_t number : numbers) {
            shown += " " + std::to_string(number);
        }
        const std::string label = where + " (" + shown + ")";
        auto need = [&](size_t count) {
            if (numbers.size() != count) {
                error = where + ": " + verb + " takes " + std::to_string(count) + " number(s)";
                return false;
            }
            return true;
        };
        if (verb == "wait") {
            if (!need(1) || numbers[0] < 0) {
                if (error.empty()) {
                    error = where + ": a wait cannot be negative";
                }
                return false;
            }
            // Compared in milliseconds: the wait in nanoseconds may not fit the clock's count.
            const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestScript - now).count();
            if (numbers[0] > left) {
                error = where + ": the waits add up to more than " + std::to_string(kLongestScriptYears) + " years";
                return false;
            }
            now += std::chrono::milliseconds(numbers[0]);
        } else if (verb == "tap" || verb == "press" || verb == "move" || verb == "release") {
            if (!need(2)) {
                return false;
            }
            int32_t x = static_cast<int32_t>(numbers[0]);
            int32_t y = static_cast<int32_t>(numbers[1]);
            int32_t code = verb == "press" ? 1 : verb == "move" ? 4 : 32;
            bool tap = verb == "tap";
            actions.push_back({now, label, [x, y, code, tap] {
                                   return tap ? InputDevices::Tap(x, y) : InputDevices::WriteTouch(code, x, y);
                               }});
        } else if (verb == "key") {
            if (!need(1) || numbers[0] < 0 || numbers[0] > 0xFFFF) {
                if (error.empty()) {
                    error = where + ": a key mask has 16 bits";
                }
                return false;
            }
            uint16_t mask = static_cast<uint16_t>(numbers[0]);
            actions.push_back({now, label, [mask] { return InputDevices::PressKey(mask); }});
        } else if (verb == "button" || verb == "tap-button") {
            if (!need(1) || numbers[0] < 1 || numbers[0] > 5) {
                if (error.empty()) {
                    error = where + ": the layout buttons are 1 to 5";
                }
                return false;
            }
            if (!LayoutButtons::HasFinder()) {
                error = where + ": " + verb + " needs the program's button layout, and none is known";
                return false;
            }
            int button = static_cast<int>(numbers[0]);
            bool touch = verb == "tap-button";
            actions.push_back({now, label, [button, touch] { return ResolveAndPlay(button, touch); }});
        } else {
            error = where + ": unknown action " + verb;
            return false;
        }
    }
    Stop();
    std::lock_guard<std::mutex> lock(playerMutex);
    static bool stopAtExit = false;
    if (!stopAtExit) {
        // The person's thread ends before anything it uses goes away.
        std::atexit([] { InputScript::Stop(); });
        stopAtExit = true;
    }
    player = std::make_shared<Player>(std::move(actions));
    player->Start();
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

void InputScript::Stop()
{
    std::shared_ptr<Player> stopped;
    {
        std::lock_guard<std::mutex> lock(playerMutex);
        stopped.swap(player);
    }
    if (stopped) {
        stopped->Stop();
    }
}

void InputScript::SetStuckAction(std::function<void(const std::string& reason)> action)
{
    std::lock_guard<std::mutex> lock(hooksMutex);
    stuckAction = std::move(action);
}

}  // namespace Platform
