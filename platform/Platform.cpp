#include "Platform.h"

#include "InputScript.h"

namespace Platform {

void ResetSimulation()
{
    InputScript::Stop();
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
