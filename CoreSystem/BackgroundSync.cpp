// The background sync thread.

#include "CoreSystem/BackgroundSync.h"

#include "platform/DeviceFiles.h"

#include <fcntl.h>

#include <cerrno>

#include <system_error>

namespace CoreSystem {

BackgroundSync::BackgroundSync(const std::string& folder)
{
#ifdef __linux__
    folder_.reset(Platform::DeviceFiles::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_) {
        try {
            thread_ = std::thread(&BackgroundSync::Run, this);
        } catch (const std::system_error&) {
            // No thread to be had: the writer's own sync does it all.
        }
    }
#else
    (void)folder;
#endif
}

BackgroundSync::~BackgroundSync()
{
    Finish();
}

int BackgroundSync::Finish()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wanted_.notify_one();
        thread_.join();
    }
    return Failure();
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
        // A sync asked for is made even when the writer is done: its result is the writer's to
        // know (Finish), and the writer's own sync after it finds little left.
        if (requests_ == 0) {
            return;
        }
        // One sync covers every batch asked for while the last one ran.
        requests_ = 0;
        lock.unlock();
#ifdef __linux__
        if (Platform::DeviceFiles::SyncFileSystem(folder_.get()) != 0) {
            int expected = 0;
            failure_.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
        }
#endif
        lock.lock();
    }
}

}  // namespace CoreSystem
