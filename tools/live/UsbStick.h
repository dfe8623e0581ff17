#pragma once
// The simulated device's USB stick, as the live page handles it: the stick in the slot is the
// device root's "/mnt/stick/" folder. Taking it out moves that folder aside (".host/stick-out/",
// where its files stay to look at); putting a package on it brings the stick back first when it
// is out, then writes the package into it whole (a fresh file renamed into place), so the device
// never lists a package half there.

#include <string>

namespace Live {

class UsbStick {
public:
    // False with the reason when the name is no plain file name ending in ".ov1", or the
    // package cannot be written.
    static bool PutPackage(const std::string& name, const std::string& bytes, std::string& error);
    static bool TakeOut(std::string& error);
    static bool InSlot();
    // The names of the packages on the stick in the slot, sorted.
    static std::string PackagesJson();

    // Whether the name is one the device lists and nothing else: no folder part, no control
    // characters, ending in ".ov1".
    static bool AcceptableName(const std::string& name);
};

}  // namespace Live
