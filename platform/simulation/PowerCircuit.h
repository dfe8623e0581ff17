#pragma once
// The power circuit of the simulated device: clearing the power-hold output (M2: bit 8 of GPIO
// bank 0 at 0xE6050008; E2: bit 21 of GPIO bank 5 at 0xE6055008) switches the device off, and
// the i.MX35 watchdog's software reset (the 16-bit value 0 at 0x53FDC000) resets it, and so does
// the R-Car RCLK watchdog once it is started (timer enable in control A at 0xE6020004) after its
// counter at 0xE6020000 was set. Either way this run of the device is over: the host program ends
// when its power-off action says so.

#include <functional>

namespace Platform {

class PowerCircuit {
public:
    static constexpr unsigned long kM2PowerGpio = 0xE6050008;
    static constexpr unsigned kM2PowerBit = 0x00000100;
    static constexpr unsigned long kE2PowerGpio = 0xE6055008;
    static constexpr unsigned kE2PowerBit = 0x00200000;
    static constexpr unsigned long kIMX35WatchdogControl = 0x53FDC000;
    // RCLK watchdog timer of M2 and E2: counter and control A. Each write carries a password in
    // its upper 16 bits; control A bit 7 starts the timer.
    static constexpr unsigned long kRclkWatchdogCounter = 0xE6020000;
    static constexpr unsigned long kRclkWatchdogControlA = 0xE6020004;
    static constexpr unsigned kRclkCounterPassword = 0x5A5A0000;
    static constexpr unsigned kRclkControlPassword = 0xA5A50000;
    static constexpr unsigned kRclkTimerEnable = 0x00000080;

    // Watches the power and watchdog registers.
    static void Install();
    // What happens when the power goes: by default nothing beyond noting it (tests); the host
    // program ends its process there.
    static void SetPowerOffAction(std::function<void()> action);
    static bool IsOff();
    static int PowerOffCount();
    static void Reset();
};

}  // namespace Platform
