#pragma once
// The lines of an install log: the text cut at every CR LF, each line without it. A last line
// with no CR LF (a log cut short) is kept as it stands, and a lone LF stays inside its line. And
// how often a part occurs in a program's output.

#include <cstddef>
#include <string>
#include <vector>

namespace TestSupport {

std::vector<std::string> SplitLogLines(const std::string& text);

// The places at which the part starts in the text, overlapping ones each counted.
size_t Occurrences(const std::string& text, const std::string& part);

}  // namespace TestSupport
