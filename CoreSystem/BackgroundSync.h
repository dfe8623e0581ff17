#pragma once
// Makes data durable in the background while more of it is written: after every kBatch bytes
// reported through Wrote, a thread of its own syncs the file system that holds the folder, so that
// the writer's own sync at the end has only the last batch left to wait for. The writer never
// waits for the storage, and the kernel's flusher threads do the writing; this thread only waits.
//
// Linux only (syncfs); elsewhere it does nothing and the writer's own sync does it all.

#include "CoreSystem/FileHandles.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace CoreSystem {

class BackgroundSync {
public:
    static constexpr uint64_t kBatch = 16u << 20;

    // folder: a device folder on the file system to sync.
    explicit BackgroundSync(const std::string& folder);
    // Finish, then lets the folder go.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Counts bytes just written below the folder.
    void Wrote(uint64_t bytes);

    // The errno of the first sync that failed, 0 while none has: the data written before it may
    // not be on the flash.
    int Failure() const { return failure_.load(); }
    // Waits for the syncs asked for (at most one more than is in progress) and starts no other;
    // then Failure().
    int Finish();

private:
    void Run();

    DescriptorHandle folder_;
    uint64_t unsynced_ = 0;  // written since the last sync was asked for
    std::mutex mutex_;
    std::condition_variable wanted_;
    unsigned requests_ = 0;  // syncs asked for and not yet started
    bool stop_ = false;
    std::atomic<int> failure_{0};
    std::thread thread_;
};

}  // namespace CoreSystem
