#pragma once
// Gzip compression on several cores that still makes one plain gzip stream (one member), which any
// gzip reader takes unchanged: the data is cut into blocks, each block deflated on a core of its
// own with the 32 KiB before it as its dictionary and ended with a sync flush (the last one with
// the final block), and the pieces are joined in order between one header and one trailer. The
// trailer's CRC-32 is computed as the data streams in.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace Ov1Pack {

class ParallelGzip {
public:
    // Receives the compressed stream piece by piece, in order; returns false to stop with an error.
    using Sink = std::function<bool(const void* data, size_t length)>;

    // threads 0: as many as the machine has cores.
    ParallelGzip(Sink sink, int level = 6, unsigned threads = 0);
    ~ParallelGzip();
    ParallelGzip(const ParallelGzip&) = delete;
    ParallelGzip& operator=(const ParallelGzip&) = delete;

    // False once the sink or the compression has failed.
    bool Write(const void* data, size_t length);
    // Compresses the rest and writes the trailer. False on failure.
    bool Finish();

private:
    struct Piece {
        std::future<std::string> compressed;
    };
    void StartBlock(bool last);
    bool Drain(size_t keep);

    Sink sink_;
    int level_;
    size_t inFlightLimit_;
    std::shared_ptr<std::string> block_;
    std::string dictionary_;  // the last 32 KiB before block_
    std::deque<Piece> pieces_;
    uint32_t crc_;
    uint64_t size_ = 0;
    bool failed_ = false;
    bool headerWritten_ = false;
};

}  // namespace Ov1Pack
