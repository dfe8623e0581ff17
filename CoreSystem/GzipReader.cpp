// The gzip framing around the inflater: member headers, trailers, members one after another.

#include "CoreSystem/GzipReader.h"

#include "platform/LittleEndian.h"

#include <cstring>

namespace CoreSystem {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagsReserved = 0xE0;
constexpr size_t kTrailerSize = 8;

}  // namespace

GzipReader::GzipReader(Inflater::Kind kind, Source source, size_t blockSize)
    : inflater_(Inflater::Make(kind)), source_(std::move(source)), blockSize_(blockSize)
{
}

bool GzipReader::Refill()
{
    // While the first header is read every block is kept, up to the limit.
    if (ended_ || failed_ || (holding_ && held_.size() >= kHeaderLimit)) {
        return false;
    }
    const unsigned char* block = nullptr;
    ssize_t got = source_(block);
    if (got < 0) {
        failed_ = true;
        return false;
    }
    CountTaken();  // the piece before is all taken
    pieceLength_ = blockSize_ == 0 ? 0 : static_cast<size_t>(got);
    pieceCounted_ = 0;
    if (pieceLength_ == 0) {
        ++reads_;
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    if (holding_) {
        held_.insert(held_.end(), block, block + got);
    }
    in_ = block;
    inLength_ = static_cast<size_t>(got);
    return true;
}

void GzipReader::CountTaken()
{
    if (pieceLength_ == 0) {
        return;
    }
    const size_t blocks = (pieceLength_ - inLength_ + blockSize_ - 1) / blockSize_;
    reads_ += static_cast<unsigned>(blocks - pieceCounted_);
    pieceCounted_ = blocks;
}

bool GzipReader::NextByte(unsigned char& byte)
{
    if (backAt_ < backLength_) {
        byte = back_[backAt_++];
        return true;
    }
    if (inLength_ == 0 && !Refill()) {
        return false;
    }
    byte = *in_++;
    --inLength_;
    CountTaken();
    return true;
}

bool GzipReader::SkipBytes(size_t count)
{
    unsigned char byte = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!NextByte(byte)) {
            return false;
        }
    }
    return true;
}

bool GzipReader::SkipText()
{
    unsigned char byte = 0;
    do {
        if (!NextByte(byte)) {
            return false;
        }
    } while (byte != 0);
    return true;
}

GzipReader::Header GzipReader::ReadHeader()
{
    // Fixed part: magic, method, flags, time, extra flags, system.
    unsigned char fixed[10];
    for (unsigned char& byte : fixed) {
        if (!NextByte(byte)) {
            return Header::NotHeader;
        }
    }
    if (fixed[0] != 0x1F || fixed[1] != 0x8B || fixed[2] != 8 || (fixed[3] & kFlagsReserved) != 0) {
        return Header::NotHeader;
    }
    const unsigned char flags = fixed[3];
    if (flags & kFlagExtra) {
        unsigned char length[2];
        if (!NextByte(length[0]) || !NextByte(length[1])) {
            return Header::NotHeader;
        }
        // libarchive looks at the extra field only to find the fields after it: with none, a
        // header cut inside it still counts, and the stream is then cut short.
        if (!SkipBytes(Platform::LittleEndian::Read16(length))) {
            return (flags & (kFlagName | kFlagComment | kFlagHeaderCrc)) ? Header::NotHeader : Header::Truncated;
        }
    }
    if ((flags & kFlagName) && !SkipText()) {
        return Header::NotHeader;
    }
    if ((flags & kFlagComment) && !SkipText()) {
        return Header::NotHeader;
    }
    if ((flags & kFlagHeaderCrc) && !SkipBytes(2)) {
        return Header::NotHeader;
    }
    return Header::Complete;
}

bool GzipReader::Begin()
{
    holding_ = true;
    Header header = ReadHeader();
    holding_ = false;
    if (header != Header::Complete) {
        return false;
    }
    held_.clear();
    held_.shrink_to_fit();
    inflater_->Reset();
    inMember_ = true;
    return true;
}

bool GzipReader::FinishMember()
{
    // Bytes the inflater took beyond its data come first, before any still handed back.
    unsigned char taken[Inflater::kMaxTakeBack];
    size_t count = inflater_->TakeBack(taken);
    if (count > 0) {
        size_t rest = backLength_ - backAt_;
        std::memmove(back_ + count, back_ + backAt_, rest);
        std::memcpy(back_, taken, count);
        backAt_ = 0;
        backLength_ = count + rest;
    }
    unsigned char trailer[kTrailerSize];
    for (unsigned char& byte : trailer) {
        if (!NextByte(byte)) {
            Fail(Failure::TrailerCut);
            return false;
        }
    }
    if (Platform::LittleEndian::Read32(trailer) != inflater_->OutputCrc() ||
        Platform::LittleEndian::Read32(trailer + 4) != inflater_->OutputLength()) {
        Fail(Failure::TrailerMismatch);
        return false;
    }
    inMember_ = false;
    return true;
}

ssize_t GzipReader::Fail(Failure failure)
{
    failure_ = failure;
    return -1;
}

ssize_t GzipReader::Fill(unsigned char* out)
{
    if (failure_ != Failure::None) {
        return -1;
    }
    unsigned char* next = out;
    size_t room = kOutputBlockSize;
    bool stalled = false;  // the inflater could not go on with what it holds
    while (room > 0 && !atEnd_) {
        if (!inMember_) {
            Header header = ReadHeader();
            if (header == Header::NotHeader) {
                atEnd_ = true;
                break;
            }
            if (header == Header::Truncated) {
                return Fail(Failure::TruncatedInput);
            }
            inflater_->Reset();
            inMember_ = true;
        }
        Inflater::Result result;
        const size_t roomBefore = room;
        if (backAt_ < backLength_) {
            const unsigned char* in = back_ + backAt_;
            size_t length = backLength_ - backAt_;
            result = inflater_->Inflate(in, length, next, room);
            backAt_ = backLength_ - length;
        } else {
            // As libarchive does: no input left is a stream cut short. Input the inflater already
            // took counts as left until it has used it.
            if (inLength_ == 0 && (stalled || !inflater_->HoldsInput()) && !Refill()) {
                if (!inflater_->HoldsInput()) {
                    return Fail(Failure::TruncatedInput);
                }
                result = inflater_->InflateAtEnd(next, room);
                if (result == Inflater::Result::NeedInput) {
                    return Fail(Failure::TruncatedInput);
                }
            } else {
                const size_t inBefore = inLength_;
                result = inflater_->Inflate(in_, inLength_, next, room);
                stalled = result == Inflater::Result::NeedInput && room == roomBefore && inLength_ == inBefore;
            }
        }
        CountTaken();
        if (result == Inflater::Result::Error) {
            return Fail(Failure::DecompressionFailed);
        }
        if (result == Inflater::Result::End && !FinishMember()) {
            return -1;
        }
    }
    return next - out;
}

unsigned GzipReader::TakeReads()
{
    unsigned reads = reads_;
    reads_ = 0;
    return reads;
}

}  // namespace CoreSystem
