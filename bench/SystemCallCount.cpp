/*
 * Turns strace's summary table into a list of call names with counts, sorted most frequent first,
 * and a total; PerFile then divides both by a number of files for printing.
 */
#include "bench/SystemCallCount.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

bool SystemCallCount::Read(const std::string& path)
{
    // Cleared so that a second Read replaces, not adds to, the figures.
    calls_.clear();
    total_ = 0;
    std::ifstream file(path);
    std::string line;
    // A row: "% time", seconds, usecs/call, calls, errors (left blank when none), name; the
    // heading starts with "%", the rules with "-", and the last row is the total.
    while (std::getline(file, line)) {
        std::istringstream row(line);
        std::vector<std::string> words;
        for (std::string word; row >> word;) {
            words.push_back(word);
        }
        // Five words when the errors column is blank, six when not; calls stay the fourth word, as
        // in "0.5 0.01 10 100 write".
        if (words.size() < 5 || words.size() > 6 || words[0][0] == '%' || words[0][0] == '-' ||
            words.back() == "total") {
            continue;
        }
        char* end = nullptr;
        const unsigned long long count = std::strtoull(words[3].c_str(), &end, 10);
        if (end == words[3].c_str() || *end != '\0') {
            continue;
        }
        calls_.emplace_back(words.back(), count);
        total_ += count;
    }
    // Stable, so calls with equal counts keep strace's order.
    std::stable_sort(calls_.begin(), calls_.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return !calls_.empty();
}

std::string SystemCallCount::PerFile(size_t files, size_t shown) const
{
    // With no files the figures are shown undivided; a total of 123 over 10 files gives "12.3 (".
    const double divisor = files > 0 ? static_cast<double>(files) : 1.0;
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", static_cast<double>(total_) / divisor);
    std::string text = std::string(number) + " (";
    for (size_t i = 0; i < calls_.size() && i < shown; ++i) {
        std::snprintf(number, sizeof number, " %.1f", static_cast<double>(calls_[i].second) / divisor);
        text += (i > 0 ? ", " : "") + calls_[i].first + number;
    }
    return text + ")";
}
