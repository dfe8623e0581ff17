#pragma once
// Every command the program hands to the platform (system, popen, spawn) is recorded here in
// order, whether the host played it or not. Tests read the record; it is also appended to
// ".host/commands.log" in the device root so a person can follow a run.

#include <string>
#include <vector>

namespace Platform {

struct RecordedCommand {
    std::string kind;   // "system", "popen" or "spawn"
    std::string text;   // the command line as given
    bool played;        // true when the host played the program's part, false when only recorded
    int status;         // the status handed back to the caller
};

class CommandRecord {
public:
    static void Add(const RecordedCommand& command);
    static std::vector<RecordedCommand> Entries();
    // The command texts alone, in order.
    static std::vector<std::string> Texts();
    static void Clear();
};

}  // namespace Platform
