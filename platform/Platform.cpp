/*
 * Keeps the callbacks the simulation registers to forget its state, and on ResetSimulation runs
 * them in registration order, then resets the clock, command record, device registry, physical
 * memory, display, program table, system log and names.
 */
#include "platform/SimulationReset.h"

#include "platform/Platform.h"

#include <mutex>
#include <vector>

namespace Platform {

namespace {

// Filled by static initialisers of the simulation, so made on first use.
struct ResetHooks {
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
};

ResetHooks& Hooks()
{
    // A function-local static, so registrations from static initialisers find the list already
    // built.
    static ResetHooks hooks;
    return hooks;
}

}  // namespace

void AtResetSimulation(std::function<void()> forget)
{
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    Hooks().hooks.push_back(std::move(forget));
}

void ResetSimulation()
{
    // The list is copied under the lock and the callbacks run after it is released, so a callback
    // may call AtResetSimulation without deadlocking on the non-recursive mutex.
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(Hooks().mutex);
        hooks = Hooks().hooks;
    }
    for (const auto& forget : hooks) {
        forget();
    }
    Clock::Reset();
    CommandRecord::Clear();
    DeviceRegistry::Reset();
    PhysicalMemory::Reset();
    Display::Reset();
    Programs::Reset();
    SystemLog::Clear();
    ResetNames();
    SetPrio(0, 10);
}

}  // namespace Platform
