#pragma once
// Runs a GzipReader's fills on a thread of its own, a few output blocks ahead of the caller, so
// that decompressing the stream and writing what it holds happen side by side. The blocks come
// out in order and exactly as the reader's Fill gave them; the reader's source is read on the
// pipe's thread only. Where no thread can be started, Next fills each block itself. Each side
// that has to wait for the other is woken once several blocks can be taken or filled, not for
// each one.
//
// Memory: kDepth output blocks of GzipReader::kOutputBlockSize.

#include "CoreSystem/GzipReader.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace CoreSystem {

class GzipPipe {
public:
    static constexpr size_t kDepth = 64;
    // A caller that finds no block ready waits until this many are (or the last one is).
    static constexpr size_t kWakeCaller = 4;

    struct Block {
        const unsigned char* data;
        ssize_t size;    // what Fill returned: the bytes, 0 at the end, -1 on a fault
        unsigned reads;  // the source's blocks read for this one (GzipReader::TakeReads)
    };

    // The reader has begun (GzipReader::Begin returned true) and stays the caller's.
    explicit GzipPipe(GzipReader& reader);
    // Stops the thread, also when the caller stopped reading before the end.
    ~GzipPipe();
    GzipPipe(const GzipPipe&) = delete;
    GzipPipe& operator=(const GzipPipe&) = delete;

    // The next block; the one returned before is given back and must not be used any more. After
    // a block of size 0 or -1, every call returns that same size and reads nothing.
    Block Next();

private:
    void Run();

    GzipReader& reader_;
    std::unique_ptr<unsigned char[]> buffers_;
    ssize_t sizes_[kDepth] = {};
    unsigned reads_[kDepth] = {};
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable emptied_;
    size_t produced_ = 0;   // blocks filled by the thread
    size_t taken_ = 0;      // blocks handed to the caller
    size_t givenBack_ = 0;  // blocks the caller is done with
    bool fillerWaits_ = false;
    bool callerWaits_ = false;
    bool fillerDone_ = false;  // the filler has produced its last block (size 0 or -1)
    bool stop_ = false;
    ssize_t lastSize_ = 1;  // the caller's: size of the block it has
    std::thread thread_;
};

}  // namespace CoreSystem
