#pragma once
// The host's stand-in for the QNX interfaces the program calls: the device root, descriptors and
// devctl, the clock, the shell with its command record, the programs the host plays, process
// names, the path manager, physical memory, the screen and the system log. The program's
// libraries see the device only through these; the simulated device behind them (its chips,
// buses and drivers) lives in platform/simulation/ and is installed by the host entry point,
// the tools and the tests.

#include "Clock.h"
#include "CommandRecord.h"
#include "DeviceRoot.h"
#include "Devices.h"
#include "InputReaders.h"
#include "LayoutButtons.h"
#include "NameRegistry.h"
#include "PathManager.h"
#include "PhysicalMemory.h"
#include "Programs.h"
#include "Screen.h"
#include "Shell.h"
#include "SystemLog.h"
#include "Waits.h"

#include <functional>

namespace Platform {

// Forgets every simulated device, program, register, name, log line, recorded command and
// scheduled action, and goes back to the start of virtual time. For tests.
void ResetSimulation();

// Adds what a part of the simulated device forgets of its own on ResetSimulation; these run
// first, in the order they were added, while the rest still stands.
void AtResetSimulation(std::function<void()> forget);

}  // namespace Platform
