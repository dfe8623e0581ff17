/*
 * Converts a screen's window name to and from text. Text writes the screen, then each number after
 * a single space. Parse reads it back: "password 3 2" gives screen "password" and numbers {3, 2}.
 */
#include "bootloader/ui/ScreenName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace Boot {

std::string ScreenName::Text() const
{
    std::string text = screen;
    for (int number : numbers) {
        text += " " + std::to_string(number);
    }
    return text;
}

ScreenName ScreenName::Parse(const std::string& text)
{
    ScreenName name;
    std::istringstream words(text);
    std::string word;
    // Text that is empty or all whitespace gives an empty screen.
    if (!(words >> name.screen)) {
        return ScreenName();
    }
    while (words >> word) {
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(word.c_str(), &end, 10);
        // A word with trailing characters, like "3x", makes the whole result empty. So does a
        // value beyond int, like "99999999999".
        if (*end != '\0' || errno != 0 || number < INT_MIN || number > INT_MAX) {
            return ScreenName();
        }
        name.numbers.push_back(static_cast<int>(number));
    }
    return name;
}

}  // namespace Boot
