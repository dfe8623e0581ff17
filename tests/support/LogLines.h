#pragma once
// The lines of an install log: the text cut at every CR LF, each line without it. A last line
// with no CR LF (a log cut short) is kept as it stands, and a lone LF stays inside its line.

#include <string>
#include <vector>

namespace TestSupport {

std::vector<std::string> SplitLogLines(const std::string& text);

}  // namespace TestSupport
