// The bootloader's process entry.

#include "bootloader/BringUp.h"

#include "platform/InputScript.h"
#include "platform/PowerCircuit.h"
#include "platform/SimulatedDevice.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
#ifndef __QNX__
    // On the host the program boots a simulated device in the device root (DEVICE_ROOT). A
    // script of touches and key presses (DEVICE_INPUT_SCRIPT, a host path) stands for the person
    // at the panel.
    Platform::InstallSimulatedDevice();
    // Power off ends this boot of the device, as it would on the panel: no clean-up runs.
    Platform::PowerCircuit::SetPowerOffAction([] {
        std::cout << "Simulated device: power off" << std::endl;
        std::fflush(nullptr);
        ::_exit(0);
    });
    if (const char* script = std::getenv("DEVICE_INPUT_SCRIPT")) {
        std::string error;
        if (!Platform::InputScript::Load(script, error)) {
            std::cerr << "bootloader: input script: " << error << std::endl;
            return 2;
        }
    }
#endif
    return Boot::RunBootloader(argc, argv);
}
