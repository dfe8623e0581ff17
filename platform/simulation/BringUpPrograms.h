#pragma once
// The drivers and services the bootloader's start-up launches, as the host plays them: starting
// a driver makes its device nodes appear in the device root (so "waitfor" finds them), starting
// a service marks it running, and the few plain tools it calls (setconf, pwmdctl, mount,
// ifconfig, on) just succeed. Also the device's RAM folder "/tmp", which the operating-system
// image provides and start-up unpacks its images into.
//
// A program another part of the simulation has registered already is left as it is.

namespace Platform {

void InstallBringUpPrograms();

}  // namespace Platform
