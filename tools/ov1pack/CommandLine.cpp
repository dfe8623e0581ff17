#include "tools/ov1pack/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Ov1Pack {

Arguments::Arguments(int argc, char** argv) : items_(argv + 2, argv + argc) {}

std::string Arguments::Next()
{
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
    return items_[at_++];
}

void Arguments::CheckNoValue(const std::string& option) const
{
    if (hasPending_) {
        throw UsageError{option + " takes no value"};
    }
}

long long ParseNumber(const std::string& text, long long low, long long high, const std::string& what)
{
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError{"bad " + what + ": \"" + text + "\""};
    }
    return value;
}

bool ReadText(const std::string& path, std::string& text)
{
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        errno = EISDIR;
        return false;
    }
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
    std::string::size_type end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace Ov1Pack
