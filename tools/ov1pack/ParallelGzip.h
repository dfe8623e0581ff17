#pragma once
// Gzip compression on several cores that any gzip reader takes unchanged: the data is cut into
// blocks, each block deflated on a core of its own, and each written as a gzip member of its own
// (members follow each other in one stream, as RFC 1952 allows), its header naming the member's
// length (GzipMemberLength.h), its trailer the block's CRC-32 and size. A reader that knows the
// lengths can so decode the members on several cores too, as the device does; one that does not
// reads them one after another.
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
    // Compresses the rest and writes the last member. False on failure.
    bool Finish();

private:
    // One block deflated: its raw deflate data, and the CRC-32 and length of its input.
    struct Deflated {
        std::string data;
        uint32_t crc = 0;
        size_t length = 0;
        bool done = false;
    };
    static Deflated Deflate(std::shared_ptr<const std::string> block);
    struct Piece {
        std::future<Deflated> deflated;
        std::shared_ptr<std::string> block;
    };
    void StartBlock();
    std::shared_ptr<std::string> NewBlock();
    bool Drain(size_t keep);

    Sink sink_;
    size_t inFlightLimit_;
    std::shared_ptr<std::string> block_;
    std::deque<Piece> pieces_;
    // Blocks no piece needs any more, kept to be filled again.
    std::vector<std::shared_ptr<std::string>> spare_;
    uint64_t members_ = 0;
    bool failed_ = false;
};

}  // namespace Ov1Pack
