/*
 * Reads the named files on a thread of its own, ahead of the archive writer that consumes them.
 * Read walks the names in order, pushing an entry item for each and then a regular file's data in
 * pieces. The consumer calls NextEntry, then NextPiece until that file's size is covered, then
 * NextEntry again. Push and Pop share one queue under one mutex and condition variable: Push waits
 * while kAhead bytes are held, and Pop waits until an item comes or the reading has ended. The
 * destructor sets stop_ so that a waiting Push gives up and the thread can be joined.
 */
#include "tools/ov1pack/FolderReader.h"

#include "CoreSystem/FileHandles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace Ov1Pack {

FolderReader::FolderReader(std::string prefix, std::vector<std::string> names)
    : prefix_(std::move(prefix)), names_(std::move(names))
{
    // Started last, once prefix_, names_ and the queue state that Read uses are all constructed.
    thread_ = std::thread(&FolderReader::Read, this);
}

FolderReader::~FolderReader()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that a Push waiting on a full queue sees it and Read breaks out;
        // without it the join below could wait forever.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Waits while kAhead bytes wait already; false once the reading is to stop.
bool FolderReader::Push(Item item)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Entry items have length 0, so they add nothing to held_. A piece may push held_ past kAhead
    // by less than one piece, since only held_ < kAhead is tested.
    changed_.wait(lock, [this] { return stop_ || held_ < kAhead; });
    if (stop_) {
        return false;
    }
    held_ += item.piece.length;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

bool FolderReader::Pop(Item& item)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !items_.empty() || ended_; });
    // An empty queue after ended_ means the consumer asked for more items than Read pushed.
    if (items_.empty()) {
        item.error = "the folder's entries ended early";
        return false;
    }
    item = std::move(items_.front());
    items_.pop_front();
    held_ -= item.piece.length;
    changed_.notify_all();
    // An item carrying an error is still handed over, so its message reaches the caller.
    return item.error.empty();
}

void FolderReader::Read()
{
    for (const std::string& name : names_) {
        const std::string path = prefix_ + name;
        Item entry;
        entry.entry = true;
        // lstat, not stat, so that a link is described as itself and not as its target.
        if (::lstat(path.c_str(), &entry.status.info) != 0) {
            entry.error = "cannot read " + path;
            Push(std::move(entry));
            break;
        }
        // Copied because the entry is moved into Push before its mode is looked at again.
        const struct stat info = entry.status.info;
        if (S_ISLNK(info.st_mode)) {
            std::error_code code;
            entry.status.target = std::filesystem::read_symlink(path, code).native();
            if (code) {
                entry.error = "cannot read the link " + path;
            }
        }
        const bool failed = !entry.error.empty();
        // A failed entry is pushed first so that its message reaches the consumer; then the
        // reading stops.
        if (!Push(std::move(entry)) || failed) {
            break;
        }
        if (!S_ISREG(info.st_mode)) {
            continue;
        }
        // Not blocking: should a FIFO have come to stand there since, its open does not wait for
        // a writer (and its data, none, falls short of the size).
        const CoreSystem::DescriptorHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        off_t left = info.st_size;
        bool read = static_cast<bool>(file);
        while (read && left > 0) {
            Item data;
            // For example, a 600 KiB file gives pieces of 256, 256 and 88 KiB.
            data.piece.length = static_cast<size_t>(std::min<off_t>(left, off_t(kPiece)));
            data.piece.bytes.reset(new char[data.piece.length]);
            size_t got = 0;
            while (read && got < data.piece.length) {
                const ssize_t part = ::read(file.get(), data.piece.bytes.get() + got, data.piece.length - got);
                if (part < 0 && errno == EINTR) {
                    continue;
                }
                // A read of 0 (the file now ends before its listed size) or an error other than
                // EINTR ends the file.
                read = part > 0;
                got += read ? static_cast<size_t>(part) : 0;
            }
            if (!read) {
                break;
            }
            left -= static_cast<off_t>(got);
            if (!Push(std::move(data))) {
                break;
            }
        }
        // The failure comes after any pieces already pushed, so the consumer meets it in place of
        // the next piece.
        if (!read) {
            Item failure;
            failure.error = "cannot read all of " + path;
            Push(std::move(failure));
            break;
        }
    }
    // Reached on every way out of the loop, so a waiting Pop always wakes.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool FolderReader::NextEntry(Entry& entry, std::string& error)
{
    Item item;
    // A piece where an entry is due means the calls came out of order.
    const bool got = Pop(item) && item.entry;
    if (!got) {
        error = item.error.empty() ? "the folder's entries are out of order" : item.error;
        return false;
    }
    entry = std::move(item.status);
    return true;
}

bool FolderReader::NextPiece(Piece& piece, std::string& error)
{
    Item item;
    const bool got = Pop(item) && !item.entry;
    if (!got) {
        error = item.error.empty() ? "the folder's entries are out of order" : item.error;
        return false;
    }
    piece = std::move(item.piece);
    return true;
}

}  // namespace Ov1Pack
