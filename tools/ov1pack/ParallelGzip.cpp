#include "tools/ov1pack/ParallelGzip.h"

#include "CoreSystem/GzipMemberLength.h"
#include "platform/LittleEndian.h"

#include <zlib.h>
#ifdef OV1PACK_WITH_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <thread>

namespace Ov1Pack {

namespace {

#ifdef OV1PACK_WITH_ISAL

// ISA-L's level 2: on trees of programs and text about as fast as its level 1 and a little
// smaller, 5 to 15 per cent larger than zlib's level 6 at several times its speed (level 3 is a
// few per cent smaller still, at about twice the time).
constexpr int kLevel = 2;
constexpr uint32_t kLevelBufferSize = ISAL_DEF_LVL2_DEFAULT;
const char kEngine[] = "ISA-L igzip level 2";

uint32_t BlockCrc(const std::string& block)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

// The block as raw deflate data, ended by the final block: a member of its own.
bool DeflateRaw(const std::string& block, std::string& out)
{
    std::unique_ptr<uint8_t[]> levelBuffer(new uint8_t[kLevelBufferSize]);
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = kLevel;
    stream.level_buf = levelBuffer.get();
    stream.level_buf_size = kLevelBufferSize;
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.flush = NO_FLUSH;
    stream.end_of_stream = 1;
    stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uint32_t>(block.size());
    // Room for the block stored as it is, which no level exceeds by more than its block headers.
    out.resize(block.size() + block.size() / 64 + 1024);
    size_t written = 0;
    for (int idle = 0; idle < 2;) {
        stream.next_out = reinterpret_cast<uint8_t*>(&out[written]);
        stream.avail_out = static_cast<uint32_t>(out.size() - written);
        const uint32_t before = stream.total_in + stream.total_out;
        if (isal_deflate(&stream) != COMP_OK) {
            return false;
        }
        written = out.size() - stream.avail_out;
        const int state = stream.internal_state.state;
        if (stream.avail_in == 0 && state == ZSTATE_END) {
            out.resize(written);
            return true;
        }
        if (stream.avail_out == 0) {
            out.resize(2 * out.size());
        }
        idle = stream.total_in + stream.total_out == before ? idle + 1 : 0;
    }
    return false;
}

#else

constexpr int kLevel = 6;
const char kEngine[] = "zlib level 6";

uint32_t BlockCrc(const std::string& block)
{
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size())));
}

bool DeflateRaw(const std::string& block, std::string& out)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    out.resize(deflateBound(&stream, static_cast<uLong>(block.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return done;
}

#endif

}  // namespace

const char* ParallelGzip::Engine() { return kEngine; }

ParallelGzip::Deflated ParallelGzip::Deflate(std::shared_ptr<const std::string> block)
{
    Deflated deflated;
    deflated.length = block->size();
    deflated.crc = BlockCrc(*block);
    deflated.done = DeflateRaw(*block, deflated.data);
    return deflated;
}

ParallelGzip::ParallelGzip(Sink sink, unsigned threads) : sink_(std::move(sink))
{
    const unsigned cores = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    inFlightLimit_ = 2 * static_cast<size_t>(cores);
    block_ = NewBlock();
}

ParallelGzip::~ParallelGzip()
{
    for (Piece& piece : pieces_) {
        if (piece.deflated.valid()) {
            piece.deflated.wait();
        }
    }
}

bool ParallelGzip::Write(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0 && !failed_) {
        const size_t take = std::min(kBlockSize - block_->size(), length);
        block_->append(bytes, take);
        bytes += take;
        length -= take;
        if (block_->size() == kBlockSize) {
            StartBlock();
            Drain(inFlightLimit_);
        }
    }
    return !failed_;
}

// A block to fill: one that no piece needs any more where there is one, so that its memory is
// not taken anew.
std::shared_ptr<std::string> ParallelGzip::NewBlock()
{
    if (spare_.empty()) {
        auto block = std::make_shared<std::string>();
        block->reserve(kBlockSize);
        return block;
    }
    std::shared_ptr<std::string> block = std::move(spare_.back());
    spare_.pop_back();
    block->clear();
    return block;
}

// Hands the block to a core of its own.
void ParallelGzip::StartBlock()
{
    pieces_.push_back({std::async(std::launch::async, Deflate, std::shared_ptr<const std::string>(block_)), block_});
    block_ = NewBlock();
    ++members_;
}

// Writes each deflated block as a member: its header with its length, its data, its trailer.
bool ParallelGzip::Drain(size_t keep)
{
    while (pieces_.size() > keep && !failed_) {
        Deflated piece = pieces_.front().deflated.get();
        std::shared_ptr<std::string> block = std::move(pieces_.front().block);
        pieces_.pop_front();
        // Its deflate is done and gone, with what it held: the block can be filled again.
        if (block.use_count() == 1) {
            spare_.push_back(std::move(block));
        }
        const uint64_t length = CoreSystem::GzipMemberLength::kHeaderSize + piece.data.size() + 8;
        if (!piece.done || length > UINT32_MAX) {
            failed_ = true;
            break;
        }
        unsigned char header[CoreSystem::GzipMemberLength::kHeaderSize];
        CoreSystem::GzipMemberLength::WriteHeader(header, static_cast<uint32_t>(length));
        unsigned char trailer[8];
        Platform::LittleEndian::Write32(trailer, piece.crc);
        Platform::LittleEndian::Write32(trailer + 4, static_cast<uint32_t>(piece.length));
        failed_ = !sink_(header, sizeof header) || !sink_(piece.data.data(), piece.data.size()) ||
                  !sink_(trailer, sizeof trailer);
    }
    return !failed_;
}

bool ParallelGzip::Finish()
{
    if (failed_) {
        return false;
    }
    // The last block, unless the data ended with a whole one; no data at all is one empty member.
    if (!block_->empty() || members_ == 0) {
        StartBlock();
    }
    return Drain(0);
}

}  // namespace Ov1Pack
