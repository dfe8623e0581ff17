#pragma once
// The device a fuzz target runs its reader on: a scratch folder of its own holding the device
// root ("root/") and, beside it, a folder no reader may touch ("outside/"), so that a target can
// tell whether anything reached past the device root. Nothing a target does touches the host
// outside the scratch folder: every device path maps into root/, and the platform's shell is
// simulated.

#include <string>

namespace Fuzz {

class ScratchDevice {
public:
    // Makes "fuzz-<name>-XXXXXX" under $TMPDIR (or /tmp) with root/ and outside/, points the
    // device root at root/ and removes the folder again at exit. Standard output goes to
    // /dev/null unless FUZZ_VERBOSE is set: the readers trace every step there. Call once, from
    // LLVMFuzzerInitialize.
    static void Start(const char* name);

    static const std::string& Folder();
    static const std::string& Root();
    static const std::string& Outside();

    // A fresh simulated device for the next input: no devices, programs, registers or scheduled
    // actions, a hardware manager that reads its state anew, and virtual time from its start.
    static void ResetDevice();
};

}  // namespace Fuzz
