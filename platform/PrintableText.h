#pragma once
// Text made safe to print: names from a package or a stick may hold any bytes, and printed as
// they stand (on standard output, into the install log, in the host run's lists) a name could
// forge a line of its own or drive the terminal that shows it. PrintableText escapes everything
// that could:
//   - control characters (below 0x20, and 0x7F) as "\n", "\r", "\t" or "\x1b", and the
//     backslash itself as "\\", so that an escape can be told from the text;
//   - bytes that are no valid UTF-8 (a stray continuation byte, a sequence cut short, an
//     overlong form, a surrogate, a code point above U+10FFFF) as "\xNN", one per byte;
//   - the C1 controls (U+0080 to U+009F), the bidirectional marks, embeddings, overrides and
//     isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the invisible
//     formatting characters around them (U+200B to U+200D, U+2060 to U+2065, U+206A to U+206F,
//     U+FEFF), the line and paragraph separators (U+2028, U+2029) and the interlinear
//     annotation marks (U+FFF9 to U+FFFB) as "\u202e".
// Everything else, plain ASCII and valid UTF-8, stays as it is.
//
// Header-only, so that the host run's program, which is compiled on its own, prints with the
// same rule as the device.

#include <cstdint>
#include <string>

namespace Platform {

namespace PrintableDetail {

inline bool IsHiddenCodePoint(uint32_t point)
{
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x206F) || point == 0xFEFF ||
           (point >= 0xFFF9 && point <= 0xFFFB);
}

inline void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits)
{
    static const char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0x0F];
    }
}

// The length of the valid UTF-8 sequence of two or more bytes at text[at], and its code point;
// 0 when the bytes there are no such sequence.
inline size_t SequenceAt(const std::string& text, size_t at, uint32_t& point)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        smallest = 0x80;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        smallest = 0x800;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        smallest = 0x10000;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (next & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace PrintableDetail

inline std::string PrintableText(const std::string& text)
{
    using namespace PrintableDetail;
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte == '\\') {
                out += "\\\\";
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        if (byte < 0x80) {
            switch (byte) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                AppendHex(out, "\\x", byte, 2);
            }
            ++at;
            continue;
        }
        uint32_t point = 0;
        const size_t length = SequenceAt(text, at, point);
        if (length == 0) {
            AppendHex(out, "\\x", byte, 2);
            ++at;
        } else if (IsHiddenCodePoint(point)) {
            AppendHex(out, "\\u", point, 4);
            at += length;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

// The text as PrintableText shows it, but for a newline that ends it, which stays a newline: for
// text that ends a line of its own.
inline std::string PrintableTextKeepingLineEnd(const std::string& text)
{
    if (text.empty() || text.back() != '\n') {
        return PrintableText(text);
    }
    return PrintableText(text.substr(0, text.size() - 1)) + "\n";
}

}  // namespace Platform
