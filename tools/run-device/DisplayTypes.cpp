/*
 * Turns the display table pulled in from DisplayLayouts.def into two lists and formats them as
 * text. Each DISPLAY_LAYOUT row becomes a Row. The constructor sorts the rows by code and skips
 * those whose buttons are none. Of the rest, m2 rows go to offered_ with a "WxH" panel, and the
 * others go to buttonless_ as bare codes. The query methods only read these vectors, using OrList
 * and RangeList.
 */
#include "tools/run-device/DisplayTypes.h"

#include <algorithm>
#include <cstring>

namespace RunDevice {

namespace {

struct Row {
    int code;
    int width;
    int height;
    const char* buttons;
    bool m2;
};

// These let the table's m2 column be written as the bare words yes and no, since the macro passes
// it through unchanged.
constexpr bool yes = true;
constexpr bool no = false;

const Row kRows[] = {
#define DISPLAY_LAYOUT(type, width, height, buttons, m2) {type, width, height, #buttons, m2},
#include "bootloader/ui/DisplayLayouts.def"
#undef DISPLAY_LAYOUT
};

}  // namespace

DisplayTypes::DisplayTypes()
{
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    // Both vectors come out in ascending code order, and RangeList needs that to find runs; the
    // stable sort keeps table order among equal codes.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
    for (const Row& row : rows) {
        // The macro stringizes the buttons argument, so this matches a row whose column is the
        // token none.
        if (std::strcmp(row.buttons, "none") == 0) {
            continue;
        }
        if (row.m2) {
            offered_.push_back(Type{row.code, std::to_string(row.width) + "x" + std::to_string(row.height)});
        } else {
            buttonless_.push_back(row.code);
        }
    }
}

std::string DisplayTypes::PanelOf(const std::string& code) const
{
    for (const Type& type : offered_) {
        // The match is on decimal text, so "01" finds nothing and the result is "".
        if (std::to_string(type.code) == code) {
            return type.panel;
        }
    }
    return "";
}

std::string DisplayTypes::OfferedCodes() const
{
    std::vector<std::string> codes;
    for (const Type& type : offered_) {
        codes.push_back(std::to_string(type.code));
    }
    return OrList(codes);
}

std::string DisplayTypes::OfferedByPanel() const
{
    std::vector<std::string> panels;
    for (const Type& type : offered_) {
        // Panels are kept in order of first appearance in the code-sorted list.
        if (std::find(panels.begin(), panels.end(), type.panel) == panels.end()) {
            panels.push_back(type.panel);
        }
    }
    std::vector<std::string> groups;
    for (const std::string& panel : panels) {
        std::vector<std::string> members;
        for (const Type& type : offered_) {
            if (type.panel == panel) {
                members.push_back(std::to_string(type.code));
            }
        }
        groups.push_back(OrList(members) + " (" + panel + ")");
    }
    return OrList(groups);
}

std::string DisplayTypes::ButtonlessCodes() const
{
    return RangeList(buttonless_);
}

std::string DisplayTypes::OrList(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // {"a","b","c"} gives "a, b or c", two words give "a or b", and an empty list gives
            // "".
            text += i + 1 == words.size() ? " or " : ", ";
        }
        text += words[i];
    }
    return text;
}

std::string DisplayTypes::RangeList(const std::vector<int>& numbers)
{
    std::string text;
    for (size_t first = 0; first < numbers.size();) {
        size_t last = first;
        // {4,7,13,14,15} gives "4 and 7 and 13 to 15", because the run from index 2 extends to
        // index 4.
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) {
            ++last;
        }
        if (!text.empty()) {
            text += " and ";
        }
        text += std::to_string(numbers[first]);
        if (last != first) {
            text += " to " + std::to_string(numbers[last]);
        }
        first = last + 1;
    }
    return text;
}

}  // namespace RunDevice
