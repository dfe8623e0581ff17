#pragma once
// A picture of a host folder tree, taken without following symbolic links: each entry's kind,
// mode and content (files) or target (links). Targets whose reader writes files take one before
// and after an input and compare them, to see that nothing changed where nothing may.

#include <functional>
#include <map>
#include <string>

namespace Fuzz {

class TreeWatch {
public:
    struct Entry {
        char kind = '?';  // 'f' file, 'd' folder, 'l' link, 's' anything else
        unsigned mode = 0;
        std::string content;  // a file's bytes, a link's target
        bool operator==(const Entry& other) const
        {
            return kind == other.kind && mode == other.mode && content == other.content;
        }
    };
    // Relative path (from the folder) to entry.
    using Tree = std::map<std::string, Entry>;
    // Whether a relative path is left out of the picture (nor is anything below it taken).
    using Skip = std::function<bool(const std::string& relative)>;

    static Tree Take(const std::string& folder, const Skip& skip = Skip());
    // The first difference between two pictures ("" when there is none), with the path.
    static std::string Difference(const Tree& before, const Tree& after);
    // Every entry's mode put back as the picture has it (entries missing now are passed over).
    static void RestoreModes(const std::string& folder, const Tree& tree);
};

}  // namespace Fuzz
