/*
 * Reads the command line after the command word. Arguments hands out each argument in turn and
 * marks operands; it splits --name=value so that the following Value or CheckNoValue call sees the
 * held value. The number parsers take decimal or 0x hexadecimal and check the range at each digit.
 * The file readers report failure through errno for ErrorText.
 */
#include "tools/ov1pack/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Ov1Pack {

// Skips the program name and the command word, so argc must be at least 2.
Arguments::Arguments(int argc, char** argv) : items_(argv + 2, argv + argc) {}

std::string Arguments::Next()
{
    // Next must not be called once Done is true, and "--" is consumed only the first time it
    // appears.
    if (!optionsEnded_ && items_[at_] == "--") {
        optionsEnded_ = true;
        ++at_;
        if (Done()) {
            operand_ = true;
            return std::string();
        }
    }
    std::string item = items_[at_++];
    operand_ = optionsEnded_ || item.empty() || item[0] != '-' || item == "-";
    // Only a long option is split: "--out=a=b" gives "--out" with the value "a=b", while "-o=x" is
    // returned whole.
    if (!operand_ && item.size() > 2 && item.compare(0, 2, "--") == 0 && item.find('=') != std::string::npos) {
        pending_ = item.substr(item.find('=') + 1);
        hasPending_ = true;
        return item.substr(0, item.find('='));
    }
    return item;
}

std::string Arguments::Value(const std::string& option)
{
    if (hasPending_) {
        hasPending_ = false;
        return pending_;
    }
    if (Done()) {
        throw UsageError{option + " needs a value"};
    }
    // The next argument is taken as the value whatever it looks like, even one starting with "-".
    return items_[at_++];
}

void Arguments::CheckNoValue(const std::string& option) const
{
    if (hasPending_) {
        throw UsageError{option + " takes no value"};
    }
}

uint32_t ParseNumber(const std::string& text, uint32_t high, const std::string& what)
{
    return static_cast<uint32_t>(ParseLargeNumber(text, high, what));
}

uint64_t ParseLargeNumber(const std::string& text, uint64_t high, const std::string& what)
{
    const auto refuse = [&](const std::string& why) {
        return UsageError{"bad " + what + ": \"" + text + "\": " + why};
    };
    const std::string range = "it is 0 to " + std::to_string(high) + " (decimal, or hexadecimal with 0x)";
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (!text.empty() && text[0] == '-') {
        throw refuse("negative; " + range);
    }
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
        throw refuse("not a number; " + range);
    }
    uint64_t value = 0;
    for (const char digit : digits) {
        // OR with 0x20 lowers A-F, so both cases give 10-15.
        const unsigned part = digit <= '9' ? unsigned(digit - '0') : unsigned((digit | 0x20) - 'a' + 10);
        const unsigned base = hex ? 16 : 10;
        // The check comes before multiplying, so the value never passes high: with high 255, "256"
        // stops at the 6 because 25 > (255-6)/10 = 24, while "255" passes because 25 <= 25.
        if (part > high || value > (high - part) / base) {
            throw refuse("too large; " + range);
        }
        value = value * base + part;
    }
    return value;
}

bool ReadText(const std::string& path, std::string& text)
{
    std::error_code code;
    // A directory is refused up front with EISDIR.
    if (std::filesystem::is_directory(path, code)) {
        errno = EISDIR;
        return false;
    }
    // errno is cleared so that a stale value is not reported; a failed open that sets no errno
    // reports EIO.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (errno == 0) {
            errno = EIO;
        }
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

std::string ErrorText() { return std::strerror(errno); }

std::string KeyFromFile(const std::string& path)
{
    std::string text;
    if (!ReadText(path, text)) {
        throw UsageError{"cannot read the key file " + path + ": " + ErrorText()};
    }
    return text;
}

std::string PasswordFromFile(const std::string& path)
{
    std::string text;
    if (!ReadText(path, text)) {
        throw UsageError{"cannot read the password file " + path + ": " + ErrorText()};
    }
    // Keeps the text before the first CR or LF, so "abc\r\n" gives "abc".
    std::string::size_type end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace Ov1Pack
