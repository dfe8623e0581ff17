#pragma once
// The layout buttons by what the screens do with them: where a screen draws each icon and what
// it does on the button's number (UIManager::WaitForButton), and their names for a person who
// presses them from outside the panel. Layout button 5 reports 6, which no screen takes.

namespace Boot {

struct ScreenButtons {
    static constexpr int kCancel = 1;  // the cross: power off, leave the list, go back, remove a digit
    static constexpr int kPlay = 2;    // the green play: choose, install, take the selected key, start
    static constexpr int kUp = 3;      // the up arrow: the entry or key before; on the confirm screen, install
    static constexpr int kDown = 4;    // the down arrow: the entry or key after

    // The name of layout button 1 to 5 by what the screens do with it; empty for one no screen takes.
    static const char* Name(int layoutButton)
    {
        switch (layoutButton) {
        case kCancel: return "Cancel / Power off";
        case kPlay: return "Play";
        case kUp: return "Up / Install";
        case kDown: return "Down";
        default: return "";
        }
    }
};

}  // namespace Boot
