// The background sync thread.

#include "CoreSystem/BackgroundSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace CoreSystem {

BackgroundSync::BackgroundSync(const std::string& hostFolder) : folder_(-1)
{
#ifdef __linux__
    folder_ = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) {
        try {
            thread_ = std::thread(&BackgroundSync::Run, this);
        } catch (const std::system_error&) {
            // No thread to be had: the writer's own sync does it all.
        }
    }
#else
    (void)hostFolder;
#endif
}

BackgroundSync::~BackgroundSync()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wanted_.notify_one();
        thread_.join();
    }
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

void BackgroundSync::Wrote(uint64_t bytes)
{
    if (!thread_.joinable()) {
        return;
    }
    unsynced_ += bytes;
    if (unsynced_ < kBatch) {
        return;
    }
    unsynced_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
    }
    wanted_.notify_one();
}

void BackgroundSync::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [&] { return stop_ || requests_ > 0; });
        if (stop_) {
            return;
        }
        // One sync covers every batch asked for while the last one ran.
        requests_ = 0;
        lock.unlock();
#ifdef __linux__
        ::syncfs(folder_);
#endif
        lock.lock();
    }
}

}  // namespace CoreSystem
