#pragma once
// The simulated device's USB stick, as the live page handles it: the stick in the slot is the
// device root's "/mnt/stick/" folder (platform/RemovableMedia.h). Taking it out moves that folder
// aside (".host/stick-out/", where its files stay to look at), so that the device's file calls
// on it fail from then on; putting a package on it brings a stick back when it is out (a new
// folder with the files of the one taken out and the package, made aside and moved into the
// slot whole: to the device another stick, never seen part-filled). A
// package is written whole outside the stick (".host/uploads/") and only then moved onto it, so
// the device never lists a package half there.

#include <string>

namespace Live {

class UsbStick {
public:
    // False with the reason when the name is no plain file name ending in ".ov1", or the
    // package cannot be written.
    static bool PutPackage(const std::string& name, const std::string& bytes, std::string& error);
    // The same for a package already written whole to a host file in the device root's
    // ".host/uploads/" (UploadPath), which is moved onto the stick.
    static bool PlacePackage(const std::string& name, const std::string& uploaded, std::string& error);
    // A fresh host path for an upload, outside the stick.
    static std::string UploadPath();
    static bool TakeOut(std::string& error);
    static bool InSlot();
    // The names of the packages on the stick in the slot, sorted.
    static std::string PackagesJson();

    // Whether the name is one the device lists and nothing else: no folder part, no control
    // characters, ending in ".ov1".
    static bool AcceptableName(const std::string& name);
};

}  // namespace Live
