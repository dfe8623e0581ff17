#pragma once
// Gzip compression on several cores that still makes one plain gzip stream (one member), which any
// gzip reader takes unchanged: the data is cut into blocks, each block deflated on a core of its
// own with the 32 KiB before it as its dictionary and ended with a sync flush (the last one with
// the final block), and the pieces are joined in order between one header and one trailer. Each
// block's CRC-32 is computed on its core too, and the trailer's is joined from them.
//
// The deflate is chosen when the program is built: ISA-L's igzip where the build has ISA-L (several
// times faster than zlib's, the output 5 to 15 per cent larger than zlib's level 6), zlib's level 6
// otherwise.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Ov1Pack {

class ParallelGzip {
public:
    // Receives the compressed stream piece by piece, in order; returns false to stop with an error.
    using Sink = std::function<bool(const void* data, size_t length)>;

    // The data is deflated in blocks of this size, as the blocks fill.
    static constexpr size_t kBlockSize = 1u << 20;

    // Which deflate the build has, and at which level: "ISA-L igzip level 2" or "zlib level 6".
    static const char* Engine();

    // threads 0: as many as the machine has cores. At most twice that many blocks are in flight.
    explicit ParallelGzip(Sink sink, unsigned threads = 0);
    ~ParallelGzip();
    ParallelGzip(const ParallelGzip&) = delete;
    ParallelGzip& operator=(const ParallelGzip&) = delete;

    // False once the sink or the compression has failed.
    bool Write(const void* data, size_t length);
    // Compresses the rest and writes the trailer. False on failure.
    bool Finish();

private:
    // One block deflated: its raw deflate data, and the CRC-32 and length of its input.
    struct Deflated {
        std::string data;
        uint32_t crc = 0;
        size_t length = 0;
        bool done = false;
    };
    static Deflated Deflate(std::shared_ptr<const std::string> block, std::shared_ptr<const std::string> previous,
                            bool last);
    struct Piece {
        std::future<Deflated> deflated;
        std::shared_ptr<std::string> block;
    };
    void StartBlock(bool last);
    std::shared_ptr<std::string> NewBlock();
    bool Drain(size_t keep);

    Sink sink_;
    size_t inFlightLimit_;
    std::shared_ptr<std::string> block_;
    std::shared_ptr<const std::string> previous_;  // the block before block_: its last 32 KiB prime it
    std::deque<Piece> pieces_;
    // The block of the piece written last (the next piece's dictionary), and blocks no piece needs
    // any more, kept to be filled again.
    std::shared_ptr<std::string> written_;
    std::vector<std::shared_ptr<std::string>> spare_;
    uint32_t crc_;
    uint64_t size_ = 0;
    bool failed_ = false;
    bool headerWritten_ = false;
};

}  // namespace Ov1Pack
