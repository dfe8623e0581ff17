#pragma once
// The host's scripted person presses buttons by their layout number ("button 2" in an input
// script); the UI tells where they are on the display it shows.

namespace Boot {

// Registers the UI's buttons with the input script: the layout the UI has selected, reached with
// the UI's own key match and hit test.
void RegisterScriptedButtons();

}  // namespace Boot
