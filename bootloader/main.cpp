// The bootloader's process entry.

#include "bootloader/BringUp.h"

#include "platform/InputScript.h"
#include "platform/SimulatedDevice.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
#ifndef __QNX__
    // On the host the program boots a simulated device in the device root (DEVICE_ROOT). A
    // script of touches and key presses (DEVICE_INPUT_SCRIPT, a host path) stands for the person
    // at the panel.
    Platform::InstallSimulatedDevice();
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
