#include "PowerCircuit.h"

#include "platform/PhysicalMemory.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::mutex actionMutex;
std::function<void()> powerOffAction;
std::atomic<int> powerOffs{0};

[[maybe_unused]] const bool resetsAtReset = (AtResetSimulation([] { PowerCircuit::Reset(); }), true);

void PowerOff(const char* how)
{
    ++powerOffs;
    Slogf(12345, 6, "Simulated device: %s", how);
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(actionMutex);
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
        if ((value & 0xFFFF) == 0) {
            PowerOff("watchdog software reset");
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
    std::lock_guard<std::mutex> lock(actionMutex);
    powerOffAction = nullptr;
}

}  // namespace Platform
