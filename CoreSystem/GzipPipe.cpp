// The fill thread of a GzipReader.

#include "CoreSystem/GzipPipe.h"

#include <system_error>

namespace CoreSystem {

GzipPipe::GzipPipe(GzipReader& reader)
    : reader_(reader), buffers_(new unsigned char[kDepth * GzipReader::kOutputBlockSize])
{
    try {
        thread_ = std::thread(&GzipPipe::Run, this);
    } catch (const std::system_error&) {
        // No thread to be had: Next fills each block itself.
    }
}

GzipPipe::~GzipPipe()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    emptied_.notify_one();
    thread_.join();
}

void GzipPipe::Run()
{
    for (size_t block = 0;; ++block) {
        {
            // A buffer is free once the caller has given back the block that last used it.
            std::unique_lock<std::mutex> lock(mutex_);
            fillerWaits_ = true;
            emptied_.wait(lock, [&] { return stop_ || block - givenBack_ < kDepth; });
            fillerWaits_ = false;
            if (stop_) {
                return;
            }
        }
        const size_t slot = block % kDepth;
        ssize_t size = reader_.Fill(buffers_.get() + slot * GzipReader::kOutputBlockSize);
        unsigned reads = reader_.TakeReads();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sizes_[slot] = size;
            reads_[slot] = reads;
            produced_ = block + 1;
            fillerDone_ = size <= 0;
            // A waiting caller is woken once a few blocks are ready (or the last one), not for
            // each: fewer wake-ups, each followed by several blocks taken.
            wake = callerWaits_ && (produced_ - taken_ >= kWakeCaller || fillerDone_);
        }
        if (wake) {
            filled_.notify_one();
        }
        if (size <= 0) {
            return;
        }
    }
}

GzipPipe::Block GzipPipe::Next()
{
    if (lastSize_ <= 0) {
        return Block{nullptr, lastSize_, 0};
    }
    if (!thread_.joinable()) {
        lastSize_ = reader_.Fill(buffers_.get());
        return Block{buffers_.get(), lastSize_, reader_.TakeReads()};
    }
    std::unique_lock<std::mutex> lock(mutex_);
    givenBack_ = taken_;
    // A waiting filler is woken once half the buffers are free again, not for each one: fewer
    // wake-ups, each followed by several fills.
    if (fillerWaits_ && produced_ - givenBack_ <= kDepth / 2) {
        emptied_.notify_one();
    }
    if (produced_ == taken_) {
        callerWaits_ = true;
        filled_.wait(lock, [&] { return produced_ - taken_ >= kWakeCaller || (fillerDone_ && produced_ > taken_); });
        callerWaits_ = false;
    }
    const size_t slot = taken_ % kDepth;
    ++taken_;
    lastSize_ = sizes_[slot];
    return Block{buffers_.get() + slot * GzipReader::kOutputBlockSize, sizes_[slot], reads_[slot]};
}

}  // namespace CoreSystem
