#pragma once
// Packs a folder as a gzip-compressed tar stream, for a package component. Entries carry the
// paths relative to the folder ("bin/tool"), in sorted order, owned by root; directories,
// regular files and symbolic links are taken, any other kind of file is an error.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ov1Pack {

class FolderArchive {
public:
    // Receives the compressed stream piece by piece; returns false to stop with an error.
    using Sink = std::function<bool(const void* data, size_t length)>;

    // Packs the host folder into the sink. False with a message in error on failure.
    static bool Pack(const std::string& folder, const Sink& sink, std::string& error);

    // The entries below the host folder as Pack names them, in sorted order, each with true for a
    // folder (not a link to one). False with a message in error when the folder cannot be walked.
    using Entries = std::vector<std::pair<std::string, bool>>;
    static bool Walk(const std::string& folder, Entries& entries, std::string& error);
};

}  // namespace Ov1Pack
