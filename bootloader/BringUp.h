#pragma once
// Device bring-up: what the bootloader does from power-on until it hands the device to the
// application controller. It sets APPLICATION_VERSION and DEVICEFAMILY, unpacks the two embedded
// images into "/tmp/", starts the platform's drivers and services with shell commands in one
// fixed order (each only when its device node is absent), makes the symbolic links the network
// services need, offers a test shell when asked to, and prints a timing line after each stage.
// No command's result is looked at: a driver that never comes up only makes the following
// "waitfor" run into its time-out.

namespace Boot {

// The whole start-up followed by the hand-over; returns the controller's result. argv is not
// read; exactly one command-line argument (argc 2) drives both PWM outputs at full duty instead
// of starting a logo program.
int RunBootloader(int argc, char* argv[]);
// The same with another hand-over in place of the controller (tests of start-up alone).
int RunBootloader(int argc, char* argv[], int (*handOver)());

}  // namespace Boot
