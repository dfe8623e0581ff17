/*
 * Keeps one latest frame under a mutex: Put replaces it, Latest returns a copy.
 */
#include "tools/live/FrameStore.h"

#include <utility>

namespace Live {

void FrameStore::Put(StoredFrame frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = std::move(frame);
}

StoredFrame FrameStore::Latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

}  // namespace Live
