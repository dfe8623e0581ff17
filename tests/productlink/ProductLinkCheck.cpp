// Built from every object of the program's libraries and linked against the stand-in alone:
// that it links at all shows they call nothing of the simulated device. It then goes once
// through the stand-in's registration points that the simulation reads on the host.

#include "CoreSystem/CRC32.h"
#include "CoreSystem/M2InputQueue.h"
#include "bootloader/ui/ScriptedButtons.h"
#include "platform/Platform.h"

#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main()
{
    CoreSystem::CRC32 crc;
    Check(crc.Compute(crc.StartValue(), "123456789", 9) == 0x0376E6E7, "CRC-32 check value");

    Boot::RegisterScriptedButtons();
    Platform::LayoutButtons::Action action;
    Check(Platform::LayoutButtons::HasFinder(), "the UI registers its button finder");
    Check(!Platform::LayoutButtons::Find(1, false, action), "no button is found while no layout is shown");

    {
        CoreSystem::M2InputQueue queue(false);
        Check(Platform::InputReaders::AllTaken([](bool readerAttached) { return readerAttached; }),
              "the input queue attaches itself as a reader");
    }
    Check(!Platform::InputReaders::AllTaken([](bool readerAttached) { return readerAttached; }),
          "the input queue detaches itself");

    Platform::ResetSimulation();
    std::printf("%s\n", failures == 0 ? "the program's libraries link without the simulation" : "FAILED");
    return failures == 0 ? 0 : 1;
}
