#pragma once
// Makes data durable in the background while more of it is written: after every kBatch bytes
// reported through Wrote, a thread of its own syncs the file system that holds the folder, so that
// the writer's own sync at the end has only the last batch left to wait for. The writer never
// waits for the storage, and the kernel's flusher threads do the writing; this thread only waits.
//
// Linux only (syncfs); elsewhere it does nothing and the writer's own sync does it all.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace CoreSystem {

class BackgroundSync {
public:
    static constexpr uint64_t kBatch = 16u << 20;

    // hostFolder: a folder on the file system to sync (a host path).
    explicit BackgroundSync(const std::string& hostFolder);
    // Waits for a sync in progress, and starts no other.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Counts bytes just written below the folder.
    void Wrote(uint64_t bytes);

private:
    void Run();

    int folder_;
    uint64_t unsynced_ = 0;  // written since the last sync was asked for
    std::mutex mutex_;
    std::condition_variable wanted_;
    unsigned requests_ = 0;  // syncs asked for and not yet started
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace CoreSystem
