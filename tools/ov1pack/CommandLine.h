#pragma once
// What the ov1pack commands share to read their command lines: the walk over the arguments,
// numbers, and the files that options name.

#include <cstdint>
#include <string>
#include <vector>

namespace Ov1Pack {

// Wrong usage: the message is printed with a hint at --help, and the program ends with status 2.
struct UsageError {
    std::string message;
};

// Walks the arguments after the command word. An option of the form --name=value is split into
// name and value; "--" ends the options, and every argument after it is an operand.
class Arguments {
public:
    Arguments(int argc, char** argv);
    bool Done() const { return at_ >= items_.size(); }
    // The next argument (after "--", skipped, the rest come as operands).
    std::string Next();
    // Whether the argument Next returned is an operand: it does not start with "-", or it came
    // after "--" (a lone "-" is an operand too).
    bool IsOperand() const { return operand_; }
    // The value of the option Next returned: its "=value", or the next argument.
    std::string Value(const std::string& option);
    // Refuses an "=value" on an option that takes none.
    void CheckNoValue(const std::string& option) const;

private:
    std::vector<std::string> items_;
    size_t at_ = 0;
    std::string pending_;
    bool hasPending_ = false;
    bool optionsEnded_ = false;
    bool operand_ = false;
};

// A number as the help gives it: decimal digits, or 0x and hexadecimal digits, and nothing else (no
// sign, no space, nothing after it), at most high; what names it in the message. A negative,
// malformed or too large number is a UsageError.
uint32_t ParseNumber(const std::string& text, uint32_t high, const std::string& what);
// The same for numbers of up to 64 bits.
uint64_t ParseLargeNumber(const std::string& text, uint64_t high, const std::string& what);

// The whole file; false (with errno set) when it cannot be read.
bool ReadText(const std::string& path, std::string& text);
// The text of errno, for "cannot open X: ..." messages.
std::string ErrorText();
// The PEM text in the file (UsageError when it cannot be read).
std::string KeyFromFile(const std::string& path);
// The first line of the file (UsageError when it cannot be read).
std::string PasswordFromFile(const std::string& path);

}  // namespace Ov1Pack
