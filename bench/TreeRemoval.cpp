/*
 * Lists every non-folder entry of a host tree, unlinks them from a small pool of threads that take
 * the next index from a shared counter, then lets remove_all delete the emptied folders.
 */
#include "bench/TreeRemoval.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

void RemoveTree(const std::string& folder)
{
    std::error_code code;
    // symlink_status keeps a link to a folder from being walked; on a missing path remove does
    // nothing.
    if (!fs::is_directory(fs::symlink_status(folder, code))) {
        fs::remove(folder, code);
        return;
    }
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code)) {
        if (!entry->is_directory(code) || entry->is_symlink(code)) {
            files.push_back(entry->path().string());
        }
    }
    // The waits overlap; the threads themselves do next to nothing.
    constexpr unsigned kThreads = 8;
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < kThreads && i < files.size(); ++i) {
        threads.emplace_back([&files, &next] {
            // next++ is atomic, so each index goes to exactly one thread.
            for (size_t at = next++; at < files.size(); at = next++) {
                ::unlink(files[at].c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    fs::remove_all(folder, code);
}
