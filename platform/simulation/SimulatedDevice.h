#pragma once
// The simulated device the host program boots: its drivers and service programs, its boot
// flash, buses and chips, registered with the platform layer. The host form of the bootloader
// calls this once at start; tests install only what they need.

namespace Platform {

void InstallSimulatedDevice();

}  // namespace Platform
