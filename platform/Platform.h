#pragma once
// Everything the Parts use in place of what QNX gives them.

#include "Clock.h"
#include "CommandRecord.h"
#include "DeviceRoot.h"
#include "Devices.h"
#include "NameRegistry.h"
#include "PathManager.h"
#include "PowerCircuit.h"
#include "PhysicalMemory.h"
#include "Screen.h"
#include "Programs.h"
#include "Shell.h"
#include "SystemLog.h"
#include "Waits.h"

namespace Platform {

// Forgets every simulated device, program, register, name, log line, recorded command and
// scheduled action, and goes back to the start of virtual time. For tests.
void ResetSimulation();

}  // namespace Platform
