// The gzip framing around the inflater: member headers, trailers, members one after another.

#include "CoreSystem/GzipReader.h"

#include "CoreSystem/GzipMemberLength.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace CoreSystem {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagsReserved = 0xE0;
constexpr size_t kTrailerSize = 8;

// The member length an extra field's subfields name, 0 when none does.
uint32_t NamedLength(const unsigned char* extra, size_t length)
{
    for (size_t at = 0; at + 4 <= length;) {
        const size_t dataLength = Platform::LittleEndian::Read16(extra + at + 2);
        if (at + 4 + dataLength > length) {
            break;
        }
        if (extra[at] == GzipMemberLength::kId1 && extra[at + 1] == GzipMemberLength::kId2 &&
            dataLength == GzipMemberLength::kDataLength) {
            return Platform::LittleEndian::Read32(extra + at + 4);
        }
        at += 4 + dataLength;
    }
    return 0;
}

}  // namespace

GzipReader::GzipReader(Inflater::Kind kind, Source source, size_t blockSize)
    : kind_(kind), inflater_(Inflater::Make(kind)), source_(std::move(source)), blockSize_(blockSize)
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
        if (recordHeader_) {
            headerBytes_.push_back(byte);
        }
        return true;
    }
    if (inLength_ == 0 && !Refill()) {
        return false;
    }
    byte = *in_++;
    --inLength_;
    CountTaken();
    if (recordHeader_) {
        headerBytes_.push_back(byte);
    }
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
    headerBytes_.clear();
    namedLength_ = 0;
    recordHeader_ = true;
    const Header header = ReadHeaderFields();
    recordHeader_ = false;
    return header;
}

GzipReader::Header GzipReader::ReadHeaderFields()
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
        const size_t extraLength = Platform::LittleEndian::Read16(length);
        const size_t extraAt = headerBytes_.size();
        if (!SkipBytes(extraLength)) {
            return (flags & (kFlagName | kFlagComment | kFlagHeaderCrc)) ? Header::NotHeader : Header::Truncated;
        }
        namedLength_ = NamedLength(headerBytes_.data() + extraAt, extraLength);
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
    headerRead_ = true;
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
        if (delivering_) {
            const std::vector<unsigned char>& data = delivering_->data;
            const size_t take = std::min(room, data.size() - deliveredAt_);
            if (take > 0) {
                std::memcpy(next, data.data() + deliveredAt_, take);
            }
            next += take;
            room -= take;
            deliveredAt_ += take;
            if (deliveredAt_ == data.size()) {
                // Its memory serves the next member read: the threads' allocations are not
                // spread over their arenas.
                spare_ = std::move(delivering_);
            }
            continue;
        }
        if (headerRead_) {
            headerRead_ = false;
            StartMember();
            continue;
        }
        if (!inMember_) {
            if (pool_ && pool_->Held() > 0) {
                TakeHanded();
                continue;
            }
            const Header header = waiting_ ? *std::exchange(waiting_, std::nullopt) : ReadHeader();
            if (header == Header::NotHeader) {
                atEnd_ = true;
                break;
            }
            if (header == Header::Truncated) {
                return Fail(Failure::TruncatedInput);
            }
            StartMember();
            continue;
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

void GzipReader::StartMember()
{
    if (CanHand()) {
        HandMember();
        ReadAhead();
        return;
    }
    inflater_->Reset();
    inMember_ = true;
}

bool GzipReader::CanHand()
{
    if (memberThreads_ == 0 || poolOff_ || namedLength_ < headerBytes_.size() + kTrailerSize ||
        namedLength_ - headerBytes_.size() > GzipMemberPool::kMaxBytes) {
        return false;
    }
    if (!pool_) {
        pool_ = std::make_unique<GzipMemberPool>(kind_, memberThreads_);
        if (!pool_->Started()) {
            pool_.reset();
            poolOff_ = true;
            return false;
        }
    }
    return pool_->Held() < pool_->Capacity();
}

void GzipReader::HandMember()
{
    std::unique_ptr<GzipMemberPool::Member> member = std::move(spare_);
    if (!member) {
        member = std::make_unique<GzipMemberPool::Member>();
    }
    member->body.clear();
    member->header = headerBytes_;
    TakeBytes(member->body, namedLength_ - headerBytes_.size());
    pool_->Hand(std::move(member));
}

void GzipReader::ReadAhead()
{
    // Each round hands a member over (its bytes taken) or stops at what it met.
    while (pool_ && !waiting_ && pool_->Held() < pool_->Capacity()) {
        const Header header = ReadHeader();
        if (header == Header::Complete && CanHand()) {
            HandMember();
            continue;
        }
        waiting_ = header;
    }
}

void GzipReader::TakeHanded()
{
    std::unique_ptr<GzipMemberPool::Member> member = pool_->TakeOldest();
    if (!member->decoded) {
        DecodeHereFrom(*member);
        return;
    }
    delivering_ = std::move(member);
    deliveredAt_ = 0;
    ++decodedOnThreads_;
    ReadAhead();  // the pool has room again: keep its threads busy
}

void GzipReader::DecodeHereFrom(GzipMemberPool::Member& member)
{
    // The bytes read since the member's data began, in the order they came: its data, the members
    // handed over after it, what reading ahead met after them, then what is left of the input.
    std::vector<unsigned char> bytes = std::move(member.body);
    for (const std::unique_ptr<GzipMemberPool::Member>& later : pool_->TakeAll()) {
        bytes.insert(bytes.end(), later->header.begin(), later->header.end());
        bytes.insert(bytes.end(), later->body.begin(), later->body.end());
    }
    if (waiting_) {
        bytes.insert(bytes.end(), headerBytes_.begin(), headerBytes_.end());
    }
    bytes.insert(bytes.end(), back_ + backAt_, back_ + backLength_);
    backAt_ = backLength_ = 0;
    bytes.insert(bytes.end(), in_, in_ + inLength_);
    // The source's piece counts as read: its bytes are all in hand now.
    inLength_ = 0;
    CountTaken();
    pieceLength_ = 0;
    replay_ = std::move(bytes);
    in_ = replay_.data();
    inLength_ = replay_.size();
    pool_.reset();
    poolOff_ = true;
    waiting_.reset();
    inflater_->Reset();
    inMember_ = true;
}

void GzipReader::TakeBytes(std::vector<unsigned char>& bytes, size_t count)
{
    // No room is taken for what a header names, only for what arrives.
    while (count > 0) {
        if (backAt_ < backLength_) {
            const size_t take = std::min(count, backLength_ - backAt_);
            bytes.insert(bytes.end(), back_ + backAt_, back_ + backAt_ + take);
            backAt_ += take;
            count -= take;
        } else if (inLength_ > 0) {
            const size_t take = std::min(count, inLength_);
            bytes.insert(bytes.end(), in_, in_ + take);
            in_ += take;
            inLength_ -= take;
            count -= take;
            CountTaken();
        } else if (!Refill()) {
            return;
        }
    }
}

unsigned GzipReader::TakeReads()
{
    unsigned reads = reads_;
    reads_ = 0;
    return reads;
}

}  // namespace CoreSystem
