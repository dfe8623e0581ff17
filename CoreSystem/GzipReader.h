#pragma once
// Decodes a gzip stream (RFC 1952) for the archive reader, pulling the compressed bytes block by
// block from a source and giving the data in blocks of kOutputBlockSize.
//
// It takes the streams libarchive's gzip filter takes, the way that filter takes them, so that an
// archive reads the same through either, block for block and fault for fault:
// - a member header is 1f 8b, method 8, no reserved flag, then the optional extra field, name,
//   comment and header CRC (the header CRC is skipped, not checked);
// - members follow each other; the stream ends where no further member header starts (bytes
//   after the last member that do not start one are ignored);
// - each fill of an output block goes on until the block is full or the stream ends, and a fault
//   met on the way fails the whole fill.
// In one thing it is stricter: each member's trailer must hold the CRC-32 and the length of its
// data, where libarchive does not look.
//
// Members whose header names their length (GzipMemberLength.h) may be decoded on other threads,
// several at once (DecodeMembersOnThreads); the blocks and faults are the same as decoding them
// here one by one, which the reader falls back to for the rest of the stream at the first member
// that does not decode there whole.
//
// Begin decides from the first header whether the stream is gzip at all. When it is not (or its
// header is longer than kHeaderLimit), the bytes read so far are kept, block for block, for the
// caller to hand on as they are.

#include "CoreSystem/GzipMemberPool.h"
#include "CoreSystem/Inflater.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace CoreSystem {

class GzipReader {
public:
    static constexpr size_t kOutputBlockSize = 64 * 1024;  // libarchive's gzip output block
    static constexpr size_t kHeaderLimit = 128 * 1024;     // the longest extra field, with room

    // The compressed input: points block at the next block and returns its length, 0 at the end
    // of the input, or -1 when it could not be read. Not called again after 0 or -1.
    using Source = std::function<ssize_t(const unsigned char*& block)>;

    enum class Failure {
        None,
        TruncatedInput,       // the input ended or failed inside a member
        DecompressionFailed,  // the deflate data is damaged
        TrailerCut,           // the input ended or failed inside a member's trailer
        TrailerMismatch,      // the trailer's CRC-32 or length differs from the data
    };

    // A source may give several blocks in one read (the inflater runs faster on larger pieces):
    // with blockSize set, a block of such a piece counts as read once its first byte is taken, so
    // that the reads counted are those a source of single blocks would have given by then (the
    // final empty read counts as one).
    GzipReader(Inflater::Kind kind, Source source, size_t blockSize = 0);

    // Before the first Fill: members that name their length are decoded on up to threads threads
    // of their own (0, the default: all of them here). The source is read ahead by a few members
    // then, still on the thread that calls Fill.
    void DecodeMembersOnThreads(unsigned threads) { memberThreads_ = threads; }
    // How many members so far came decoded from other threads.
    unsigned MembersDecodedOnThreads() const { return decodedOnThreads_; }

    // Reads the first member's header. True when the stream is gzip; false when not, and then
    // Held() has every byte read (the source's blocks one after the other).
    bool Begin();
    const std::vector<unsigned char>& Held() const { return held_; }
    bool SourceEnded() const { return ended_; }
    bool SourceFailed() const { return failed_; }

    // After Begin returned true: fills out (kOutputBlockSize bytes) and returns how many bytes it
    // holds, 0 at the end of the stream, or -1 (and every later call too) on a fault.
    ssize_t Fill(unsigned char* out);
    Failure GetFailure() const { return failure_; }

    // The number of blocks the source gave (including the final empty one) since the last call:
    // its reads, or the blocks they held when a block size was given.
    unsigned TakeReads();

private:
    enum class Header { Complete, NotHeader, Truncated };

    bool Refill();
    // With a block size: counts the blocks of the source's piece taken from so far.
    void CountTaken();
    bool NextByte(unsigned char& byte);
    bool SkipBytes(size_t count);
    bool SkipText();
    Header ReadHeader();
    Header ReadHeaderFields();
    // After a member's header: hands the member over or begins decoding it here.
    void StartMember();
    bool CanHand();
    void HandMember();
    void ReadAhead();
    // Takes the oldest member handed over: gives it out, or decodes here from it.
    void TakeHanded();
    // Decodes here from the start of the member's data: every byte read since, then the rest.
    void DecodeHereFrom(GzipMemberPool::Member& member);
    // Appends up to count bytes of the input to bytes, fewer where the input ends.
    void TakeBytes(std::vector<unsigned char>& bytes, size_t count);
    bool FinishMember();
    ssize_t Fail(Failure failure);

    Inflater::Kind kind_;
    std::unique_ptr<Inflater> inflater_;
    Source source_;
    size_t blockSize_;
    size_t pieceLength_ = 0;   // the source's last piece, of which inLength_ are not taken yet
    size_t pieceCounted_ = 0;  // its blocks counted
    const unsigned char* in_ = nullptr;  // input not taken yet, in the source's last block
    size_t inLength_ = 0;
    unsigned char back_[2 * Inflater::kMaxTakeBack] = {};  // input handed back by the inflater: first
    size_t backAt_ = 0;
    size_t backLength_ = 0;
    std::vector<unsigned char> held_;
    bool holding_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool inMember_ = false;
    bool atEnd_ = false;
    unsigned reads_ = 0;
    Failure failure_ = Failure::None;

    // Members decoded on other threads.
    unsigned memberThreads_ = 0;
    std::unique_ptr<GzipMemberPool> pool_;
    unsigned decodedOnThreads_ = 0;
    bool poolOff_ = false;  // no pool to be had, or one member did not decode there: all here now
    std::unique_ptr<GzipMemberPool::Member> delivering_;  // a decoded member being given out
    std::unique_ptr<GzipMemberPool::Member> spare_;       // the one given out before, to be filled again
    size_t deliveredAt_ = 0;
    bool headerRead_ = false;  // Begin read a header; its member is started by the first Fill
    bool recordHeader_ = false;
    std::vector<unsigned char> headerBytes_;  // the bytes the last header read took
    uint32_t namedLength_ = 0;                // the length that header named, 0 for none
    // The header reading ahead stopped at (its bytes still in headerBytes_), taken as the next
    // one once the members handed over before it are.
    std::optional<Header> waiting_;
    std::vector<unsigned char> replay_;  // bytes read once, decoded here after a fallback
};

}  // namespace CoreSystem
