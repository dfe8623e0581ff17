#pragma once
// Reads the entries of a folder ahead of the archive writer, on a thread of its own: each entry's
// status (and a link's target), then a regular file's data in pieces, in the order given. At most
// kAhead bytes of data wait at a time, so memory does not grow with the files.

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ov1Pack {

class FolderReader {
public:
    static constexpr size_t kAhead = 16u << 20;
    static constexpr size_t kPiece = 256u * 1024;

    struct Entry {
        struct stat info;
        std::string target;  // a link's
    };
    struct Piece {
        std::unique_ptr<char[]> bytes;
        size_t length = 0;
    };

    // The entries are prefix + each name (prefix ends in a separator).
    FolderReader(std::string prefix, std::vector<std::string> names);
    // Stops the reading, whatever it has left.
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The next entry's status; false with a message in error when it cannot be read.
    bool NextEntry(Entry& entry, std::string& error);
    // The next piece of the data of the regular file NextEntry gave, until its size is given; false
    // with a message in error when it cannot be read.
    bool NextPiece(Piece& piece, std::string& error);

private:
    struct Item {
        bool entry = false;
        Entry status;
        Piece piece;
        std::string error;  // set when the entry or its data cannot be read
    };
    void Read();
    bool Push(Item item);
    bool Pop(Item& item);

    const std::string prefix_;
    const std::vector<std::string> names_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    size_t held_ = 0;
    bool stop_ = false;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace Ov1Pack
