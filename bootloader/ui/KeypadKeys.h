#pragma once
// The keys of the password keypad in the order its selection moves through them (button 4 moves
// on, button 3 back): the digits as kDigits lists them, then Enter. The loading screen lays its
// keys out from it, and the host run's scripted person types a password by it.

namespace Boot {

struct KeypadKeys {
    static constexpr char kDigits[] = "1234567890";
    static constexpr int kEnter = 10;  // the index of Enter, after the ten digits
    static constexpr int kCount = 11;
};

}  // namespace Boot
