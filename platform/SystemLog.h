#pragma once
// The system log (slogf). Lines are kept for tests and appended to ".host/slog.log" in the device
// root.

#include <string>
#include <vector>

namespace Platform {

struct SystemLogLine {
    int code;
    int severity;
    std::string text;
};

class SystemLog {
public:
    static std::vector<SystemLogLine> Lines();
    static void Clear();
};

// slogf(opcode, severity, format, ...): returns the number of characters logged.
int Slogf(int code, int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace Platform
