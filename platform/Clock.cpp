#include "platform/Clock.h"

#include "platform/DeviceRoot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform {

namespace {

// Virtual time starts well away from zero, as a booted device's monotonic clock would.
constexpr int64_t kVirtualStart = 1000LL * 1000 * 1000 * 1000;

std::atomic<bool> virtualTime{false};
std::atomic<bool> environmentRead{false};
std::atomic<int64_t> virtualNow{kVirtualStart};
// Scaled time: device time = scaledBase + (real now - realBase) * scale.
std::atomic<double> scale{1.0};
std::atomic<int64_t> scaledBase{0};
std::atomic<int64_t> realBase{0};

struct ScheduledAction {
    int64_t due;
    std::function<void()> action;
};
std::mutex actionsMutex;
std::vector<ScheduledAction> actions;

// Takes the actions due at the given time off the list.
std::vector<std::function<void()>> TakeDueActions(int64_t now)
{
    std::vector<std::function<void()>> due;
    for (auto it = actions.begin(); it != actions.end();) {
        if (it->due <= now) {
            due.push_back(std::move(it->action));
            it = actions.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

// Virtual time: moves the clock and takes what became due in one step, so that the thread that
// moved the clock runs those actions itself (no other thread reading the clock can take one
// first) and returns only when they are done.
std::vector<std::function<void()>> MoveVirtualClock(int64_t by, bool absolute)
{
    std::lock_guard<std::mutex> lock(actionsMutex);
    if (absolute) {
        virtualNow = by;
    } else {
        virtualNow += by;
    }
    return TakeDueActions(virtualNow.load());
}

void Run(std::vector<std::function<void()>>& due)
{
    for (auto& action : due) {
        action();
    }
}

int64_t RealMonotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Scaled time is one time line for every process of a device root: device time starts at the
// real monotonic time of the line's origin and runs scale times faster from there. The first
// process to run scaled time in the device root stores the line in ".host/time-origin"; every
// later one at the same scale, until the host boots again (the monotonic clock starts anew), reads
// it and runs on the same line. A process at another scale starts a new line and stores it.
// A writer's line goes to ".host/time-origin.new<pid>" first and is renamed into place.
constexpr const char* kTimeOriginFile = "/.host/time-origin";

struct TimeLine {
    std::string hostBoot;
    int64_t origin = 0;
    double scale = 0;
};

std::string HostBootId()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

bool ReadTimeLine(const std::string& path, TimeLine& line)
{
    std::ifstream file(path);
    std::string key;
    bool boot = false;
    bool origin = false;
    bool factor = false;
    while (file >> key) {
        if (key == "boot") {
            boot = static_cast<bool>(file >> line.hostBoot);
        } else if (key == "origin") {
            origin = static_cast<bool>(file >> line.origin);
        } else if (key == "scale") {
            factor = static_cast<bool>(file >> line.scale);
        } else {
            return false;
        }
    }
    return boot && origin && factor;
}

// Writes the line into a file of its own next to the path; that file's path, or "" on failure.
std::string WriteTimeLine(const std::string& path, const TimeLine& line)
{
    std::string temporary = path + ".new" + std::to_string(getpid());
    char scaleText[40];
    std::snprintf(scaleText, sizeof scaleText, "%.17g", line.scale);
    std::ofstream file(temporary, std::ios::trunc);
    file << "boot " << line.hostBoot << "\norigin " << line.origin << "\nscale " << scaleText << "\n";
    file.close();
    if (!file) {
        std::remove(temporary.c_str());
        return "";
    }
    return temporary;
}

// Removes the time lines that writers left behind when they died before renaming theirs into place.
void RemoveDeadWritersLines(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string prefix = std::filesystem::path(path).filename().string() + ".new";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

// The origin of the device root's time line at the given scale, which this process now shares.
//
// Processes of one device root decide on the line one at a time, under a lock on a file beside it
// (released by the system when a holder dies): each takes a usable stored line, and only a line
// that is not usable (another scale or host boot, unreadable) is replaced. A line stored by a
// process that started at the same instant may have an origin slightly after this process's own
// reading; any origin up to the monotonic clock's present reading comes from a process of this
// boot and is usable.
int64_t SharedOrigin(double factor, int64_t realNow)
{
    const std::string path = GetDeviceRoot() + kTimeOriginFile;
    const std::string hostBoot = HostBootId();
    auto usable = [&](const TimeLine& line) {
        return line.hostBoot == hostBoot && line.scale == factor && line.origin > 0 && line.origin <= RealMonotonic();
    };
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) {
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    RemoveDeadWritersLines(path);
    TimeLine stored;
    int64_t origin = realNow;
    if (ReadTimeLine(path, stored) && usable(stored)) {
        origin = stored.origin;
    } else {
        const std::string temporary = WriteTimeLine(path, TimeLine{hostBoot, realNow, factor});
        if (!temporary.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
        }
    }
    if (lock >= 0) {
        close(lock);  // and with it the lock
    }
    return origin;
}

void StartScaling(double factor)
{
    int64_t real = RealMonotonic();
    double applied = factor > 1.0 ? factor : 1.0;
    int64_t origin = applied > 1.0 ? SharedOrigin(applied, real) : real;
    realBase = origin;
    scaledBase = origin;
    scale = applied;
}

void ReadEnvironmentOnce()
{
    if (!environmentRead.exchange(true)) {
        const char* value = std::getenv("DEVICE_VIRTUAL_TIME");
        if (value && std::strcmp(value, "1") == 0) {
            virtualTime = true;
        }
        const char* factor = std::getenv("DEVICE_TIME_SCALE");
        if (factor && std::atof(factor) > 1.0) {
            StartScaling(std::atof(factor));
        }
    }
}

int64_t NowNanoseconds()
{
    ReadEnvironmentOnce();
    if (virtualTime) {
        return virtualNow.load();
    }
    int64_t real = RealMonotonic();
    double factor = scale.load();
    if (factor <= 1.0) {
        return real;
    }
    return scaledBase.load() + static_cast<int64_t>(static_cast<double>(real - realBase.load()) * factor);
}

timespec ToTimespec(int64_t nanoseconds)
{
    timespec result{};
    result.tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
    result.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return result;
}

}  // namespace

timespec Clock::MonotonicNow()
{
    RunDueActions();
    return ToTimespec(NowNanoseconds());
}

Clock::Nanoseconds Clock::Monotonic()
{
    RunDueActions();
    return Nanoseconds(NowNanoseconds());
}

void Clock::Sleep(Nanoseconds duration)
{
    ReadEnvironmentOnce();
    if (duration.count() < 0) {
        duration = Nanoseconds(0);
    }
    if (virtualTime) {
        auto due = MoveVirtualClock(duration.count(), false);
        // Let other threads see the new time before this one carries on.
        std::this_thread::yield();
        Run(due);
    } else {
        std::this_thread::sleep_for(RealDuration(duration));
    }
    RunDueActions();
}

void Clock::SleepPolling(Nanoseconds duration)
{
    ReadEnvironmentOnce();
    if (!virtualTime && scale.load() > 1.0 && RealDuration(duration) < kShortestPoll) {
        std::this_thread::sleep_for(kShortestPoll);
        RunDueActions();
        return;
    }
    Sleep(duration);
}

void Clock::UseScaledTime(double factor)
{
    environmentRead = true;
    virtualTime = false;
    StartScaling(factor);
}

Clock::Nanoseconds Clock::RealDuration(Nanoseconds deviceTime)
{
    ReadEnvironmentOnce();
    if (virtualTime) {
        return Nanoseconds(0);
    }
    double factor = scale.load();
    if (factor <= 1.0) {
        return deviceTime;
    }
    return Nanoseconds(static_cast<int64_t>(static_cast<double>(deviceTime.count()) / factor));
}

void Clock::UseVirtualTime(bool on)
{
    environmentRead = true;
    virtualTime = on;
    if (on) {
        scale = 1.0;
    }
}

bool Clock::IsVirtual()
{
    ReadEnvironmentOnce();
    return virtualTime;
}

void Clock::Advance(Nanoseconds duration)
{
    auto due = MoveVirtualClock(duration.count(), false);
    Run(due);
    RunDueActions();
}

void Clock::SetVirtualNow(Nanoseconds now)
{
    auto due = MoveVirtualClock(now.count(), true);
    Run(due);
    RunDueActions();
}

void Clock::After(Nanoseconds delay, std::function<void()> action)
{
    At(Nanoseconds(NowNanoseconds()) + delay, std::move(action));
}

void Clock::At(Nanoseconds due, std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(actionsMutex);
        actions.push_back({due.count(), std::move(action)});
    }
    RunDueActions();
}

void Clock::RunDueActions()
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(actionsMutex);
        if (actions.empty()) {
            return;
        }
        due = TakeDueActions(NowNanoseconds());
    }
    Run(due);
}

void Clock::Reset()
{
    std::lock_guard<std::mutex> lock(actionsMutex);
    actions.clear();
    virtualNow = kVirtualStart;
}

unsigned Delay(unsigned milliseconds)
{
    Clock::SleepMilliseconds(milliseconds);
    return 0;
}

int Usleep(unsigned microseconds)
{
    Clock::SleepMicroseconds(microseconds);
    return 0;
}

unsigned SleepSeconds(unsigned seconds)
{
    Clock::Sleep(std::chrono::seconds(seconds));
    return 0;
}

}  // namespace Platform
