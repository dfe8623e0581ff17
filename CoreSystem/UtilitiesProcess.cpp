// Running commands and programs, waiting for paths and descriptors, and the clock.

#include "CoreSystem/Utilities.h"

#include "platform/Clock.h"
#include "platform/DeviceFiles.h"
#include "platform/Devices.h"
#include "platform/Shell.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <iostream>

namespace CoreSystem {

// Runs shell commands and programs, logging each to standard output, waits for a path to appear or
// a descriptor to become readable, and reads the monotonic clock. Waiting goes through the
// platform clock, which may run in virtual time. WaitFor runs its due actions on each poll, and
// WaitReadable moves it on by the whole time-out when nothing came. maxargc bounds what BuildArgv
// copies, so its argv needs room for maxargc plus one entries.
int Utilities::maxargc = 10;

int Utilities::RunSystemCommand(const std::string& command)
{
    std::cout << "system " << command << std::endl;
    int status = Platform::System(command);
    if (status == -1) {
        std::cout << "system shell could not be run\n";
    } else {
        // Prints bits 8 to 15 of the status, where a wait status keeps the exit code, so a status
        // of 256 prints 1.
        std::cout << "system shell result is " << ((status >> 8) & 0xFF) << std::endl;
    }
    return status;
}

std::string Utilities::RunCommandForOutput(const std::string& command)
{
    std::string output;
    // A failed run and a command that printed nothing both give an empty string.
    if (!Platform::RunForOutput(command, output)) {
        return std::string();
    }
    return output;
}

int Utilities::Spawn(int mode, const char* path, char* const argv[])
{
    int pid = Platform::Spawnv(mode, path, argv);
    std::cout << "spawn " << (path ? path : "") << " pid " << pid << std::endl;
    return pid;
}

int Utilities::SpawnAtPriority(int mode, const char* path, char* const argv[], int priority)
{
    int remembered = Platform::GetPrio(0);
    // The priority is changed only around the spawn and set back afterwards, whatever Spawn
    // returned.
    Platform::SetPrio(0, priority);
    std::cout << "nice " << (path ? path : "") << " prio " << priority << std::endl;
    int pid = Spawn(mode, path, argv);
    Platform::SetPrio(0, remembered);
    return pid;
}

void Utilities::BuildArgv(char** argv, int count, ...)
{
    int limit = maxargc;
    if (count > limit) {
        std::cout << "Too many arguments, max is now " << limit << std::endl;
    }
    // Extra arguments are dropped. A count of 12 with maxargc 10 fills argv[0] to argv[9] and ends
    // the list at argv[10]. A negative count copies nothing and ends the list at argv[0].
    int copied = std::min(count, limit);
    va_list arguments;
    va_start(arguments, count);
    for (int i = 0; i < copied; ++i) {
        argv[i] = const_cast<char*>(va_arg(arguments, const char*));
    }
    va_end(arguments);
    argv[copied < 0 ? 0 : copied] = nullptr;
}

bool Utilities::WaitFor(const std::string& path, int seconds)
{
    // The path is polled ten times a second, 100 ms apart; zero or negative seconds give false
    // without a single look.
    int polls = seconds * 10;
    for (int i = 0; i < polls; ++i) {
        Platform::Clock::RunDueActions();
        if (Platform::DeviceFiles::Exists(path)) {
            // i / 10 is integer division, so whole seconds are printed: a find at poll 25 prints
            // 2.
            std::cout << "waitfor " << path << " " << static_cast<float>(i / 10) << " sec" << std::endl;
            return true;
        }
        Platform::Usleep(100000);
    }
    std::cout << "waitfor timeout " << path << std::endl;
    return false;
}

int Utilities::WaitReadable(int descriptor, int milliseconds)
{
    if (descriptor < 0) {
        errno = EBADF;
        return -1;
    }
    // A simulated device answers a read at once (with data, or with a failure of its own): open,
    // it counts as readable; its descriptors are no host descriptors and never reach poll.
    if (Platform::IsDeviceDescriptor(descriptor)) {
        if (!Platform::IsOpenDevice(descriptor)) {
            errno = EBADF;
            return -1;
        }
        return 1;
    }
    // In virtual time the wait costs at most a short real moment; the clock is moved on by the
    // whole time-out when nothing came.
    bool virtualTime = Platform::Clock::IsVirtual();
    // In virtual time the real wait is capped at 20 ms. A negative time-out becomes 0 for poll,
    // which then returns at once.
    int realWait = virtualTime ? std::min(milliseconds, 20)
                               : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      Platform::Clock::RealDuration(std::chrono::milliseconds(milliseconds)))
                                                      .count());
    // poll, not select: an fd_set holds descriptors below FD_SETSIZE (1024) only.
    pollfd wait{descriptor, POLLIN, 0};
    int result = ::poll(&wait, 1, std::max(realWait, 0));
    if (result == 0 && virtualTime) {
        Platform::Clock::SleepMilliseconds(milliseconds);
    }
    // Gives 0 on a time-out and -1, with errno set, when poll fails.
    if (result <= 0) {
        return result;
    }
    if (wait.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // Data, or an end or error that a read reports at once.
    return wait.revents & (POLLIN | POLLHUP | POLLERR) ? 1 : -1;
}

double Utilities::GetMonotonicSeconds()
{
    timespec now = Platform::Clock::MonotonicNow();
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

uint64_t Utilities::GetMonotonicMilliseconds()
{
    timespec now = Platform::Clock::MonotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

timespec* Utilities::GetDeadline(timespec* out, int milliseconds)
{
    timespec now = Platform::Clock::MonotonicNow();
    // The nanoseconds carry into the seconds. At 5 s and 900,000,000 ns, 1500 ms gives
    // 1,400,000,000 ns, which becomes 7 s and 400,000,000 ns.
    long nanoseconds = now.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000L;
    out->tv_sec = now.tv_sec + milliseconds / 1000 + nanoseconds / 1000000000L;
    out->tv_nsec = nanoseconds % 1000000000L;
    return out;
}

uint64_t Utilities::PrintElapsedMilliseconds(const std::string& label, uint64_t start)
{
    uint64_t now = GetMonotonicMilliseconds();
    // A start of 0 prints the clock's own reading. The reading is returned so it can serve as the
    // next start.
    std::cout << label << (start == 0 ? now : now - start) << std::endl;
    return now;
}

double Utilities::PrintElapsedSeconds(const std::string& label, double start)
{
    double now = GetMonotonicSeconds();
    std::cout << label << (start > 0 ? now - start : now) << std::endl;
    return now;
}

unsigned Utilities::Interpolate(unsigned end, unsigned start, unsigned percent)
{
    float from = static_cast<float>(start);
    // The value lies percent of the way from start to end: start 10, end 200 and percent 50 give
    // 105. A result below zero gives 0. Only the low 8 bits are kept, so 300 gives 44.
    float value = from + static_cast<float>(percent) * ((static_cast<float>(end) - from) / 100.0f);
    float rounded = std::roundf(value);
    unsigned result = rounded <= 0.0f ? 0u : static_cast<unsigned>(rounded);
    return result & 0xFFu;
}

}  // namespace CoreSystem
