#pragma once
// The end of start-up: the device is handed to the application controller, whose run loop
// returns only once the device has been told to shut down.

namespace Boot {

// Runs the application controller and returns what its run loop returns.
int RunApplicationController();

}  // namespace Boot
