#pragma once
// The ordinary tools the host plays on the mapped paths: rm, cp, chmod, mkdir, ln, touch, sync,
// waitfor, slay, and the shell's exit, true, false and echo.

#include <string>

namespace Platform {

void RegisterPosixTools();

// QNX waitfor waits this long when no time is given.
constexpr int kWaitforDefaultSeconds = 5;

// The C library's waitfor(): polls every pollMilliseconds, through the clock seam, until the
// device path exists (DeviceFiles::Exists: a link counts when its target stands); 0 then, or -1 with errno ETIMEDOUT once maxMilliseconds have passed. The
// waitfor tool waits through it too.
int WaitforPath(const std::string& path, int maxMilliseconds, int pollMilliseconds);

}  // namespace Platform
