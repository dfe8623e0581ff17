#include "tools/ov1pack/ParallelGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace Ov1Pack {

namespace {

constexpr size_t kBlockSize = 1u << 20;
constexpr size_t kWindow = 32u * 1024;
// Gzip magic, deflate, no flags, no time, no extra flags, Unix.
const unsigned char kHeader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};

// One block as raw deflate data: with the dictionary before it, ended by a sync flush (so the
// next block's data starts on a byte boundary) or, for the last, by the final block. Empty on
// failure (a sync-flushed block is never empty).
std::string Deflate(int level, std::shared_ptr<const std::string> block, std::string dictionary, bool last)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::string();
    }
    if (!dictionary.empty() &&
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
        deflateEnd(&stream);
        return std::string();
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(block->size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block->data()));
    stream.avail_in = static_cast<uInt>(block->size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return done ? out : std::string();
}

}  // namespace

ParallelGzip::ParallelGzip(Sink sink, int level, unsigned threads)
    : sink_(std::move(sink)), level_(level), block_(std::make_shared<std::string>()), crc_(crc32(0, nullptr, 0))
{
    const unsigned cores = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    inFlightLimit_ = 2 * static_cast<size_t>(cores);
    block_->reserve(kBlockSize);
}

ParallelGzip::~ParallelGzip()
{
    for (Piece& piece : pieces_) {
        if (piece.compressed.valid()) {
            piece.compressed.wait();
        }
    }
}

bool ParallelGzip::Write(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0 && !failed_) {
        const size_t room = kBlockSize - block_->size();
        const size_t take = std::min(room, length);
        crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(take)));
        block_->append(bytes, take);
        size_ += take;
        bytes += take;
        length -= take;
        if (block_->size() == kBlockSize) {
            StartBlock(false);
            Drain(inFlightLimit_);
        }
    }
    return !failed_;
}

void ParallelGzip::StartBlock(bool last)
{
    std::shared_ptr<const std::string> block = block_;
    pieces_.push_back({std::async(std::launch::async, Deflate, level_, block, dictionary_, last)});
    const std::string joined = dictionary_ + (block->size() > kWindow ? block->substr(block->size() - kWindow) : *block);
    dictionary_ = joined.size() > kWindow ? joined.substr(joined.size() - kWindow) : joined;
    block_ = std::make_shared<std::string>();
    block_->reserve(kBlockSize);
}

bool ParallelGzip::Drain(size_t keep)
{
    while (pieces_.size() > keep && !failed_) {
        if (!headerWritten_) {
            headerWritten_ = true;
            failed_ = !sink_(kHeader, sizeof kHeader);
            continue;
        }
        const std::string piece = pieces_.front().compressed.get();
        pieces_.pop_front();
        failed_ = piece.empty() || !sink_(piece.data(), piece.size());
    }
    return !failed_;
}

bool ParallelGzip::Finish()
{
    if (failed_) {
        return false;
    }
    StartBlock(true);
    if (!Drain(0)) {
        return false;
    }
    unsigned char trailer[8];
    const uint32_t size = static_cast<uint32_t>(size_);
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    failed_ = !sink_(trailer, sizeof trailer);
    return !failed_;
}

}  // namespace Ov1Pack
