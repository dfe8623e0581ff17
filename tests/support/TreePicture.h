#pragma once
// A picture of a host folder tree, taken without following symbolic links: each entry's kind,
// mode, link count and content (files) or target (links). Taken before and after the code under
// test runs and compared, it shows that nothing changed where nothing may.

#include <functional>
#include <map>
#include <string>

namespace TestSupport {

class TreePicture {
public:
    struct Entry {
        char kind = '?';  // 'f' file, 'd' folder, 'l' link, 's' anything else
        unsigned mode = 0;    // permission bits; 0 for a link, whose own mode means nothing
        unsigned links = 0;   // hard links to the entry (a folder's count follows its sub-folders)
        std::string content;  // a file's bytes, a link's target
        // Kind, mode and content; the link count is left to those who ask for it.
        bool operator==(const Entry& other) const
        {
            return kind == other.kind && mode == other.mode && content == other.content;
        }
    };
    // Relative path (from the folder) to entry.
    using Tree = std::map<std::string, Entry>;
    // Whether a relative path is left out of the picture (nor is anything below it taken).
    using Skip = std::function<bool(const std::string& relative)>;

    // Everything below the folder (the folder itself is not in the picture).
    static Tree Take(const std::string& folder, const Skip& skip = Skip());
    // The first difference between two pictures ("" when there is none), with the path.
    static std::string Difference(const Tree& before, const Tree& after);
    // Every entry's mode put back as the picture has it (entries missing now are passed over).
    static void RestoreModes(const std::string& folder, const Tree& tree);
};

}  // namespace TestSupport
