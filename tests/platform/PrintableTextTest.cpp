// Text from a package or a stick, escaped for printing: nothing in it can end a line or drive a
// terminal, and what is plain text stays as it is.

#include "platform/PrintableText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableTextTest, EscapesWhatCouldDriveATerminalAndKeepsPlainText)
{
    struct Case {
        const char* name;
        std::string text;
        std::string printed;
    } cases[] = {
        {"ASCII", "app/bin/hello world.txt", "app/bin/hello world.txt"},
        {"UTF-8 letters", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"line breaks", "x\nBootloader: result 1 Success\r\n", "x\\nBootloader: result 1 Success\\r\\n"},
        {"tab and backslash", "a\tb\\n", "a\\tb\\\\n"},
        {"escape sequences", "\x1b[2J\x1b]0;t\x07\x7f", "\\x1b[2J\\x1b]0;t\\x07\\x7f"},
        {"a NUL", std::string("a\0b", 3), "a\\x00b"},
        {"stray and cut-short bytes", "\xff\xfe\x80 \xe2\x80", "\\xff\\xfe\\x80 \\xe2\\x80"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"C1 controls", "\xc2\x9b" "31m\xc2\x85", "\\u009b31m\\u0085"},
        {"bidirectional overrides and isolates",
         "\xe2\x80\xae" "exe.txt\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c\xe2\x80\x8f",
         "\\u202eexe.txt\\u202a\\u2066\\u2069\\u061c\\u200f"},
        {"invisible formatting and separators", "\xe2\x80\x8b\xe2\x80\xa8\xef\xbb\xbf\xef\xbf\xb9",
         "\\u200b\\u2028\\ufeff\\ufff9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Platform::PrintableText(c.text), c.printed);
        // What is printed is printable itself: escaping it again changes only its backslashes.
        std::string twice = Platform::PrintableText(c.printed);
        std::string doubled;
        for (char ch : c.printed) {
            doubled += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        }
        EXPECT_EQ(twice, doubled);
    }
}

}  // namespace
