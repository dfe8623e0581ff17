#pragma once
// The code and severity of the system log lines this program writes with slogf: the hardware
// manager's events and start-up's driver choices.

namespace CoreSystem {

constexpr int kSystemLogCode = 12345;
constexpr int kSystemLogSeverity = 6;

}  // namespace CoreSystem
