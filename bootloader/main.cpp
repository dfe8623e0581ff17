// The bootloader's process entry.

#include "bootloader/BringUp.h"

#include "platform/SimulatedDevice.h"

int main(int argc, char* argv[])
{
#ifndef __QNX__
    // On the host the program boots a simulated device in the device root (DEVICE_ROOT).
    Platform::InstallSimulatedDevice();
#endif
    return Boot::RunBootloader(argc, argv);
}
