#include "Platform.h"

namespace Platform {

void ResetSimulation()
{
    Clock::Reset();
    CommandRecord::Clear();
    DeviceRegistry::Reset();
    PhysicalMemory::Reset();
    Display::Reset();
    PowerCircuit::Reset();
    Programs::Reset();
    SystemLog::Clear();
    ResetNames();
    SetPrio(0, 10);
}

}  // namespace Platform
