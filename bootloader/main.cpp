// The bootloader's process entry.

#include "bootloader/BringUp.h"
#include "bootloader/ui/ScriptedButtons.h"

#include "CoreSystem/Utilities.h"
#include "platform/Screen.h"
#include "platform/simulation/InputScript.h"
#include "platform/simulation/PowerCircuit.h"
#include "platform/simulation/SimulatedDevice.h"

#include <google/protobuf/stubs/common.h>

#include <unistd.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
    // The protocol message classes were generated for one runtime release: a runtime library that
    // cannot serve them stops the program here, with both versions named.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // Archive and file names are UTF-8: the character type must be able to carry them.
    CoreSystem::Utilities::UseUtf8CharacterType();
#ifndef __QNX__
    // On the host the program boots a simulated device in the device root (DEVICE_ROOT). A
    // script of touches and key presses (DEVICE_INPUT_SCRIPT, a host path) stands for the person
    // at the panel.
    Platform::InstallSimulatedDevice();
    // Power off ends this boot of the device, as it would on the panel: no clean-up runs.
    Platform::PowerCircuit::SetPowerOffAction([] {
        std::cout << "Simulated device: power off" << std::endl;
        std::fflush(nullptr);
        // Every frame the panel showed is saved before the device goes.
        Platform::Display::FinishSavingFrames();
#ifdef __SANITIZE_ADDRESS__
        // No exit handler runs, so the sanitized build looks for leaks here.
        __lsan_do_leak_check();
#endif
        ::_exit(0);
    });
    if (const char* script = std::getenv("DEVICE_INPUT_SCRIPT")) {
        // The person finds the buttons where the UI shows them. When the device waits for input
        // the person will not give, the boot is stuck: it ends with the reason, as a failure.
        Boot::RegisterScriptedButtons();
        Platform::InputScript::SetStuckAction([](const std::string& reason) {
            std::cout << "Simulated device: stuck: " << reason << std::endl;
            std::fflush(nullptr);
            Platform::Display::FinishSavingFrames();
            ::_exit(3);
        });
        std::string error;
        if (!Platform::InputScript::Load(script, error)) {
            std::cerr << "bootloader: input script: " << error << std::endl;
            return 2;
        }
    }
#endif
    return Boot::RunBootloader(argc, argv);
}
