#pragma once
// A person at the panel, scripted: a text file of timed touches and key presses that the host
// program plays into the input drivers' FIFOs on the clock seam.
//
//   # a comment
//   wait 2500          moves the script's time on by 2.5 s (device time since the load); a
//                      script's waits add up to 100 years at most
//   tap 770 50         a press and a release at x 770, y 50 (y from the bottom edge)
//   press 10 20 | move 12 20 | release 12 20
//   key 0x0020         a front key pressed and released (the key mask, decimal or 0x hex)
//   button 2           layout button 2 (1 to 5, as the program's layout numbers them) of the
//                      display the program shows: its front key, or a tap at its middle when
//                      no key stands for it on this display
//   tap-button 2       a tap at the middle of layout button 2, also when a key stands for it
//
// Touch positions are those the touch driver reports: x from the left, y up from the bottom edge
// of the panel as it is built, whatever the display's rotation.
//
// The actions play one after another. Each one plays at the script time reached when it is read,
// but never before the program's UI has taken everything the actions before it gave (read from
// the drivers and popped from the input queue): a person acts on what the panel shows, not on a
// clock. An action whose driver node is not there yet, or a button while the program has not
// chosen its layout, waits until it can be played.
//
// When the device has waited for input for a minute of device time while the script has nothing
// it can give (it has ended, or its input is not taken), the run is stuck: the stuck action, if
// one is set, is called once with the reason.


#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

class InputScript {
public:
    static constexpr std::chrono::seconds kStuckAfter{60};

    // Plays every action of the file; false (with the reason) when the file cannot be read or a
    // line is not understood, in which case nothing is played. A script already playing stops.
    static bool Load(const std::string& hostPath, std::string& error);
    // The same from text.
    static bool Parse(const std::string& text, std::string& error);
    // Stops the script playing, if any.
    static void Stop();

    static void SetStuckAction(std::function<void(const std::string& reason)> action);
};

}  // namespace Platform
