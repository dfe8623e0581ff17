#pragma once

// The characters of a text as the canvas measures and draws them. A text whose bytes are
// well-formed UTF-8 (names on USB sticks are) is read as UTF-8; any other text is read one
// byte to a character, each byte its own code (0x00-0xFF, the Latin-1 range the font covers).
// The choice is made for the whole text, so one stray byte never turns a name into a mixture.

#include <cstddef>
#include <string>
#include <vector>

namespace Boot {

struct TextCharacter {
    char32_t code;       // the Unicode code point
    std::size_t offset;  // its first byte in the text
    std::size_t length;  // its bytes in the text (1 to 4)
};

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no truncated or
// overlong sequences, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const char* text, std::size_t size);

std::vector<TextCharacter> TextCharacters(const char* text, std::size_t size);
inline std::vector<TextCharacter> TextCharacters(const std::string& text)
{
    return TextCharacters(text.data(), text.size());
}

// The text as UTF-8 with the same characters: itself when it is UTF-8 already, otherwise each
// byte encoded as its own code. Cutting the result at character boundaries keeps every
// character as it was.
std::string TextAsUtf8(const std::string& text);

}  // namespace Boot
