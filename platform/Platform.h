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
#include "SimulationReset.h"
#include "SystemLog.h"
#include "Waits.h"
