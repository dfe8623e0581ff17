#pragma once
// A person at the panel, scripted: a text file of timed touches and key presses that the host
// program plays into the input drivers' FIFOs on the clock seam (so it works in virtual time too).
//
//   # a comment
//   wait 2500          moves the script's time on by 2.5 s (device time since the load)
//   tap 770 50         a press and a release at x 770, y 50 (y from the bottom edge)
//   press 10 20 | move 12 20 | release 12 20
//   key 0x0020         a front key pressed and released (the key mask, decimal or 0x hex)
//
// Each action happens at the script time reached when it is read; one whose driver node is not
// there yet is tried again every 100 ms of device time (for up to a minute).

#include <string>

namespace Platform {

class InputScript {
public:
    // Schedules every action of the file; false (with the reason) when the file cannot be read
    // or a line is not understood, in which case nothing is scheduled.
    static bool Load(const std::string& hostPath, std::string& error);
    // The same from text.
    static bool Parse(const std::string& text, std::string& error);
};

}  // namespace Platform
