// Programme-type names: RBDS names (selector 0) and RDS names (any other selector).

#include "radio/RdsCodes.h"

#include <array>
#include <utility>

namespace {

using PtyRows = std::array<std::pair<std::string, std::string>, 32>;

// Built on the first call (a function-local static: thread-safe, once) and kept until exit.
const PtyRows& Rows()
{
    // Indexed by programme-type code 0 to 31, with the RBDS name first and the RDS name second.
    // The same code can name different programmes: code 2 is Information in RBDS but Current
    // Affairs in RDS.
    static const PtyRows rows = {{
        {"No Program Type (undefined)", "No Program Type (undefined)"},
        {"News", "News"},
        {"Information", "Current Affairs"},
        {"Sports", "Information"},
        {"Talk", "Sports"},
        {"Rock", "Education"},
        {"Classic Rock", "Drama"},
        {"Adult Hits", "Culture"},
        {"Soft Rock", "Science"},
        {"Top 40", "Varied"},
        {"Country", "Pop Music"},
        {"Oldies", "Rock Music"},
        {"Soft", "Easy Listening"},
        {"Nostalgia", "Light Classical"},
        {"Jazz", "Serious Classical"},
        {"Classical", "Other Music"},
        {"Rhythm and Blues", "Weather"},
        {"Soft Rhythm and Blues", "Finance"},
        {"Language", "Children's Programs"},
        {"Religious Music", "Social Affairs"},
        {"Religious Talk", "Religion"},
        {"Personality", "Phone-In"},
        {"Public", "Travel"},
        {"College", "Leisure"},
        {"Spanish Talk", "Jazz Music"},
        {"Spanish Music", "Country Music"},
        {"Hip Hop", "National Music"},
        {"Unassigned", "Oldies Music"},
        {"Unassigned", "Folk Music"},
        {"Weather", "Documentary"},
        {"Emergency Test", "Alarm Test"},
        {"Emergency", "Alarm"},
    }};
    return rows;
}

}  // namespace

std::string GetPtyName(int selector, unsigned pty)
{
    // Masking with 31 keeps any pty inside the 32 rows, so pty 33 reads row 1, News.
    const auto& row = Rows()[pty & 31];
    // Only selector 0 picks the RBDS column; 1, -1 or any other value picks RDS. The returned
    // string is a copy of the row's entry.
    return selector == 0 ? row.first : row.second;
}
