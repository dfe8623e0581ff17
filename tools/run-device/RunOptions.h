#pragma once
// What scripts/run.sh is asked to do: its options, with the environment's DEVICE_ROOT,
// DISPLAY_TYPE, ROTATION, PACKAGE and TIME_SCALE standing for them, each checked before anything
// is built or made. Read throws a Refusal that says what cannot be used.

#include "tools/run-device/DisplayTypes.h"

#include <string>
#include <vector>

namespace RunDevice {

struct RunOptions {
    // Asked only for a text: the usage, or the display types offered.
    enum class Answer { kNone, kHelp, kDisplayTypes };

    Answer answer = Answer::kNone;
    std::string root;                   // absolute; the repository's build/device when none is given
    std::string displayType = "1";      // an offered code, as given
    std::string panel;                  // its panel, "800x480"
    std::string rotation = "0";         // 0, 90, 180 or 270
    std::vector<std::string> packages;  // absolute, each a readable ".ov1" file, no two of one name
    std::string password;
    bool hasPassword = false;
    bool touch = false;
    bool saveFrames = true;
    bool live = false;
    std::string timeScale = "20";  // a number of 1 or more, as given

    // Paths are taken from the caller's folder. The device root and the packages' places are not
    // checked here (DeviceRoot does that).
    static RunOptions Read(const std::vector<std::string>& arguments, const std::string& caller,
                           const std::string& repo, const DisplayTypes& types);
};

}  // namespace RunDevice
