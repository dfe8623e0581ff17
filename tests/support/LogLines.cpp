/*
 * Splits text at CR LF pairs and counts occurrences of a substring, both by repeated
 * std::string::find.
 */
#include "tests/support/LogLines.h"

namespace TestSupport {

std::vector<std::string> SplitLogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Searching again from at + 1 counts overlapping matches: aa occurs twice in aaa.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace TestSupport
