// Reading a text's bytes as characters: UTF-8 where the whole text is well-formed UTF-8,
// otherwise one byte to a character.

#include "bootloader/ui/canvas/TextCharacters.h"

namespace Boot {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (at most `left` bytes available) and its
// code, or 0 when the bytes there are no well-formed sequence.
std::size_t DecodeOne(const unsigned char* p, std::size_t left, char32_t& code)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    // The range of the second byte narrows after some leads: it keeps out overlong forms
    // (E0, F0), surrogates (ED) and codes above U+10FFFF (F4).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;  // a continuation byte, C0, C1 or F5 to FF where a character should start
    }
    if (left < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) {
            return 0;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    return length;
}

}  // namespace

bool IsUtf8(const char* text, std::size_t size)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < size;) {
        char32_t code = 0;
        const std::size_t length = DecodeOne(bytes + i, size - i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::vector<TextCharacter> TextCharacters(const char* text, std::size_t size)
{
    std::vector<TextCharacter> characters;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (IsUtf8(text, size)) {
        for (std::size_t i = 0; i < size;) {
            char32_t code = 0;
            const std::size_t length = DecodeOne(bytes + i, size - i, code);
            characters.push_back({code, i, length});
            i += length;
        }
    } else {
        characters.reserve(size);
        for (std::size_t i = 0; i < size; ++i) {
            characters.push_back({static_cast<char32_t>(bytes[i]), i, 1});
        }
    }
    return characters;
}

std::string TextAsUtf8(const std::string& text)
{
    if (IsUtf8(text.data(), text.size())) {
        return text;
    }
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}  // namespace Boot
