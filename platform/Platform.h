#pragma once
// The host's stand-in for the QNX interfaces the program calls: the device root, descriptors and
// devctl, the clock, the shell with its command record, the programs the host plays, process
// names, the path manager, physical memory, the screen and the system log. The program's
// libraries see the device only through these; the simulated device behind them (its chips,
// buses and drivers) lives in platform/simulation/ and is installed by the host entry point,
// the tools and the tests.

#include "platform/Clock.h"
#include "platform/CommandRecord.h"
#include "platform/DeviceRoot.h"
#include "platform/Devices.h"
#include "platform/InputReaders.h"
#include "platform/LayoutButtons.h"
#include "platform/NameRegistry.h"
#include "platform/PathManager.h"
#include "platform/PhysicalMemory.h"
#include "platform/Programs.h"
#include "platform/Screen.h"
#include "platform/Shell.h"
#include "platform/SimulationReset.h"
#include "platform/SystemLog.h"
#include "platform/Waits.h"
