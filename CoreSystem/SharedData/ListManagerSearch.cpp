// Searching a text column of a list with '*' wildcards.

#include "CoreSystem/SharedData/ListManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ListManager {

namespace {

// Splits at each '*', dropping empty pieces: "a**b*" gives "a", "b", and "*" gives none. The loop
// runs while start ≤ size so that the tail after the last star is taken.
std::vector<std::string> Pieces(const std::string& pattern)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t star = pattern.find('*', start);
        if (star == std::string::npos) {
            star = pattern.size();
        }
        if (star > start) {
            pieces.push_back(pattern.substr(start, star - start));
        }
        start = star + 1;
    }
    return pieces;
}

}  // namespace

bool MatchesPattern(const std::string& text, const std::string& pattern)
{
    if (pattern.find('*') == std::string::npos) {
        return text == pattern;
    }
    const std::vector<std::string> pieces = Pieces(pattern);
    if (pieces.empty()) {
        // A pattern of stars only matches any text.
        return true;
    }
    const bool anchoredStart = pattern.front() != '*';
    const bool anchoredEnd = pattern.back() != '*';
    // When the pattern does not start with a star, the first piece's first occurrence must be at
    // 0.
    size_t position = text.find(pieces.front());
    if (position == std::string::npos || (anchoredStart && position != 0)) {
        return false;
    }
    // Each further piece is looked for from where the one before it starts, so pieces may overlap.
    for (size_t i = 1; i < pieces.size(); ++i) {
        position = text.find(pieces[i], position);
        if (position == std::string::npos) {
            return false;
        }
    }
    const std::string& last = pieces.back();
    // The tail is checked on its own: for "a*b" and "ab_b", the search finds b at 1, and the end
    // comparison confirms the final b.
    return !anchoredEnd ||
           (text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0);
}

int32_t Search(uint32_t listId, uint32_t first, uint32_t end, uint32_t offset, uint32_t maxLength,
               const std::string& pattern)
{
    ListHeader_t* header = FindList(listId);
    const MappedList* list = FindMapping(header);
    if (list == nullptr) {
        return kSearchNoList;
    }
    // A text starting beyond its row cannot be read in it.
    if (offset >= list->rowSize()) {
        return kSearchNoMatch;
    }
    // Text is read at most to the row's end: rowSize 64, offset 60 and maxLength 10 give 4 bytes.
    const size_t limit = std::min<uint64_t>(maxLength, list->rowSize() - offset);
    int32_t found = kSearchNoMatch;
    Platform::SharedMutexLock(header->mutex);
    // The row count is reread on each pass, bounded also by end and the capacity.
    for (uint64_t row = first; row < end && row < list->RowCount() && row < list->maxRows(); ++row) {
        // Mode 0 addresses absolutely; GetRowAddress also writes the row index into the row's
        // first four bytes.
        const auto* address = static_cast<const char*>(GetRowAddress(listId, 0, static_cast<int32_t>(row), 0));
        if (address == nullptr) {
            continue;
        }
        const char* text = address + offset;
        if (MatchesPattern(std::string(text, strnlen(text, limit)), pattern)) {
            found = static_cast<int32_t>(row);
            break;
        }
    }
    Platform::SharedMutexUnlock(header->mutex);
    return found;
}

}  // namespace ListManager
