#pragma once
// The keys of the password keypad in the order its selection moves through them (button 4 moves
// on, button 3 back): the digits as kDigits lists them, then Enter. The loading screen lays its
// keys out from it, and the host run's scripted person and the live view type a password by it.

namespace Boot {

struct KeypadKeys {
    static constexpr char kDigits[] = "1234567890";
    static constexpr int kEnter = 10;  // the index of Enter, after the ten digits
    static constexpr int kCount = 11;

    // The index of the key that enters the character; -1 for a character no key enters.
    static constexpr int IndexOf(char character)
    {
        for (int i = 0; kDigits[i] != '\0'; ++i) {
            if (kDigits[i] == character) {
                return i;
            }
        }
        return -1;
    }
};

}  // namespace Boot
