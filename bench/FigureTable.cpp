/*
 * Each adder turns its measured value and its limit into text, prints one line at once and appends
 * a row with a verdict to rows_. Print later lays out every row kept so far under a heading, each
 * column as wide as its widest cell.
 */
#include "bench/FigureTable.h"

#include <algorithm>
#include <cstdio>

namespace {

// snprintf cuts off text beyond 31 characters and always ends the buffer with a NUL, so every
// result fits.
std::string Format(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void FigureTable::Ratio(const std::string& name, double value, double target)
{
    const std::string measured = Format("%.2f", value);
    // %g drops trailing zeros: a target of 0.8 reads "at most 0.8" and 1.0 reads "at most 1".
    const std::string limit = "at most " + Format("%g", target);
    std::printf("%s: ratio %s (target %s)\n", name.c_str(), measured.c_str(), limit.c_str());
    // The verdict uses the unrounded value, and a value equal to target is met: 0.804 against 0.8
    // prints "0.80" yet is missed.
    rows_.push_back({name, measured, limit, value <= target ? "met" : "missed"});
}

void FigureTable::Memory(const std::string& name, double mebibytes, double target)
{
    const std::string measured = Format("%.1f", mebibytes) + " MiB";
    const std::string limit = "under " + Format("%g", target) + " MiB";
    std::printf("%s: %s (target %s)\n", name.c_str(), measured.c_str(), limit.c_str());
    // Stricter than Ratio: exactly 64.0 against a target of 64 is missed.
    rows_.push_back({name, measured, limit, mebibytes < target ? "met" : "missed"});
}

void FigureTable::NotMeasured(const std::string& name, const std::string& why)
{
    std::printf("%s: not measured (%s)\n", name.c_str(), why.c_str());
    rows_.push_back({name, "-", "-", "not measured"});
}

void FigureTable::Print() const
{
    // Rows start with "|", which scripts/bench.sh leaves out: its summary makes a table of its own.
    const Row heading{"figure", "measured", "target", "verdict"};
    // Widths start from the heading's lengths (6, 8, 6, 7), so the headings always fit even when
    // every row is shorter.
    size_t widths[4] = {heading.name.size(), heading.measured.size(), heading.target.size(), heading.verdict.size()};
    for (const Row& row : rows_) {
        widths[0] = std::max(widths[0], row.name.size());
        widths[1] = std::max(widths[1], row.measured.size());
        widths[2] = std::max(widths[2], row.target.size());
        widths[3] = std::max(widths[3], row.verdict.size());
    }
    auto print = [&widths](const Row& row) {
        std::printf("| %-*s | %-*s | %-*s | %-*s |\n", static_cast<int>(widths[0]), row.name.c_str(),
                    static_cast<int>(widths[1]), row.measured.c_str(), static_cast<int>(widths[2]),
                    row.target.c_str(), static_cast<int>(widths[3]), row.verdict.c_str());
    };
    std::printf("\nVerdicts:\n");
    print(heading);
    print({std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-'),
           std::string(widths[3], '-')});
    for (const Row& row : rows_) {
        print(row);
    }
}
