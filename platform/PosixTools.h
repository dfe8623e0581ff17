#pragma once
// The ordinary tools the host plays on the mapped paths: rm, cp, chmod, mkdir, ln, touch, sync,
// waitfor, slay, and the shell's exit, true, false and echo.

namespace Platform {

void RegisterPosixTools();

// QNX waitfor waits this long when no time is given.
constexpr int kWaitforDefaultSeconds = 5;

}  // namespace Platform
