/*
 * Watches writes to the power-hold GPIO and watchdog registers through PhysicalMemory write hooks.
 * A write that means power-off is counted and logged, and it runs the action set by
 * SetPowerOffAction. The counter, the watchdog flag and the action live in file-level state
 * cleared by Reset, which is also registered to run at every simulation reset.
 */
#include "platform/simulation/PowerCircuit.h"

#include "platform/PhysicalMemory.h"
#include "platform/SimulationReset.h"
#include "platform/SystemLog.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::mutex actionMutex;
std::function<void()> powerOffAction;
std::atomic<int> powerOffs{0};
// The RCLK watchdog's counter was written (with its password) since the last reset.
std::atomic<bool> rclkCounterSet{false};

[[maybe_unused]] const bool resetsAtReset = (AtResetSimulation([] { PowerCircuit::Reset(); }), true);

void PowerOff(const char* how)
{
    ++powerOffs;
    Slogf(12345, 6, "Simulated device: %s", how);
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(actionMutex);
        // The action is copied out and called without the lock, so it may itself call
        // SetPowerOffAction or Reset.
        action = powerOffAction;
    }
    if (action) {
        action();
    }
}

}  // namespace

void PowerCircuit::Install()
{
    PhysicalMemory::AddWriteHook(kM2PowerGpio, [](uint32_t value) {
        // Every write with the bit clear counts as a power-off, even after an earlier one.
        if ((value & kM2PowerBit) == 0) {
            PowerOff("power-hold released, power off");
        }
    });
    PhysicalMemory::AddWriteHook(kE2PowerGpio, [](uint32_t value) {
        if ((value & kE2PowerBit) == 0) {
            PowerOff("power-hold released, power off");
        }
    });
    PhysicalMemory::AddWriteHook(kIMX35WatchdogControl, [](uint32_t value) {
        // Only the low 16 bits matter; the upper half is not checked.
        if ((value & 0xFFFF) == 0) {
            PowerOff("watchdog software reset");
        }
    });
    PhysicalMemory::AddWriteHook(kRclkWatchdogCounter, [](uint32_t value) {
        // Example: 0x5A5A0010 arms the watchdog, while the same low half under another upper half
        // does not.
        if ((value & 0xFFFF0000) == kRclkCounterPassword) {
            rclkCounterSet = true;
        }
    });
    PhysicalMemory::AddWriteHook(kRclkWatchdogControlA, [](uint32_t value) {
        // Example: 0xA5A50080 powers off only after the counter was armed; before that it does
        // nothing.
        if ((value & 0xFFFF0000) == kRclkControlPassword && (value & kRclkTimerEnable) != 0 && rclkCounterSet) {
            PowerOff("watchdog reset");
        }
    });
}

void PowerCircuit::SetPowerOffAction(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(actionMutex);
    powerOffAction = std::move(action);
}

bool PowerCircuit::IsOff() { return powerOffs > 0; }

int PowerCircuit::PowerOffCount() { return powerOffs; }

void PowerCircuit::Reset()
{
    powerOffs = 0;
    rclkCounterSet = false;
    std::lock_guard<std::mutex> lock(actionMutex);
    powerOffAction = nullptr;
}

}  // namespace Platform
