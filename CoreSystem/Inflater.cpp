// The two deflate decoders behind Inflater.

#include "CoreSystem/Inflater.h"

#include <zlib.h>

#ifdef CORESYSTEM_WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <climits>

namespace CoreSystem {

namespace {

// zlib stops exactly at the end of the deflate data, so it never has anything to hand back.
class ZlibInflater : public Inflater {
public:
    ZlibInflater() : stream_{}
    {
        // -15: raw deflate with the largest window; the gzip framing is the reader's.
        ready_ = inflateInit2(&stream_, -15) == Z_OK;
    }
    ~ZlibInflater() override { inflateEnd(&stream_); }

    void Reset() override
    {
        ready_ = ready_ && inflateReset(&stream_) == Z_OK;
        crc_ = crc32(0L, Z_NULL, 0);
        length_ = 0;
    }

    Result Inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out, size_t& outLength) override
    {
        if (!ready_) {
            return Result::Error;
        }
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = static_cast<uInt>(inLength > UINT_MAX ? UINT_MAX : inLength);
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(outLength > UINT_MAX ? UINT_MAX : outLength);
        const uInt inBefore = stream_.avail_in;
        const uInt outBefore = stream_.avail_out;
        int result = inflate(&stream_, Z_NO_FLUSH);
        const size_t taken = inBefore - stream_.avail_in;
        const size_t given = outBefore - stream_.avail_out;
        crc_ = crc32(crc_, out, static_cast<uInt>(given));
        length_ += static_cast<uint32_t>(given);
        in += taken;
        inLength -= taken;
        out += given;
        outLength -= given;
        switch (result) {
        case Z_STREAM_END:
            return Result::End;
        case Z_OK:
            return outLength == 0 ? Result::OutputFull : Result::NeedInput;
        default:
            return Result::Error;
        }
    }

    size_t TakeBack(unsigned char*) override { return 0; }
    bool HoldsInput() const override { return false; }  // it takes bytes only as it decodes them
    Result InflateAtEnd(unsigned char*&, size_t&) override { return Result::NeedInput; }
    uint32_t OutputCrc() const override { return static_cast<uint32_t>(crc_); }
    uint32_t OutputLength() const override { return length_; }

private:
    z_stream stream_;
    bool ready_ = false;
    uLong crc_ = 0;
    uint32_t length_ = 0;
};

#ifdef CORESYSTEM_WITH_ISAL

// ISA-L reads its input eight bytes at a time into a bit buffer, so at the end of the deflate
// data up to eight bytes after it sit unused in that buffer: TakeBack returns them from there.
//
// It also decodes with look-ahead: with no bytes at all after the last codes it stops short of
// them. At the end of the input, zero bytes after it let it go on, once a trial on a copy of the
// state has shown that the data ends before the zeros; when it needs them, the data is cut short.
class IsalInflater : public Inflater {
public:
    IsalInflater() : state_(new inflate_state) { Reset(); }

    void Reset() override
    {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the gzip CRC of the output kept
        length_ = 0;
        padded_ = false;
        padLeft_ = 0;
    }

    Result Inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out, size_t& outLength) override
    {
        inflate_state& state = *state_;
        state.next_in = const_cast<uint8_t*>(in);
        state.avail_in = static_cast<uint32_t>(inLength > UINT32_MAX ? UINT32_MAX : inLength);
        state.next_out = out;
        state.avail_out = static_cast<uint32_t>(outLength > UINT32_MAX ? UINT32_MAX : outLength);
        const uint32_t inBefore = state.avail_in;
        const uint32_t outBefore = state.avail_out;
        int result = isal_inflate(&state);
        const size_t taken = inBefore - state.avail_in;
        const size_t given = outBefore - state.avail_out;
        length_ += static_cast<uint32_t>(given);
        in += taken;
        inLength -= taken;
        out += given;
        outLength -= given;
        if (result != ISAL_DECOMP_OK) {
            return Result::Error;
        }
        if (state.block_state == ISAL_BLOCK_FINISH) {
            return Result::End;
        }
        return outLength == 0 ? Result::OutputFull : Result::NeedInput;
    }

    size_t TakeBack(unsigned char* bytes) override
    {
        // The bits left over end the last byte of the deflate data; whole bytes follow, the
        // zeros given at the end of the input (when there were any) last.
        inflate_state& state = *state_;
        const int padding = state.read_in_length % 8;
        size_t count = static_cast<size_t>(state.read_in_length / 8);
        const size_t zeros = padded_ ? kLookAhead - padLeft_ : 0;
        count = count > zeros ? count - zeros : 0;
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<unsigned char>(state.read_in >> (padding + 8 * static_cast<int>(i)));
        }
        state.read_in = 0;
        state.read_in_length = 0;
        return count;
    }

    bool HoldsInput() const override
    {
        // Bits not decoded yet (even a few can hold the last code), output decoded into its own
        // buffer and not given yet, or zeros still to give at the end of the input.
        const inflate_state& state = *state_;
        return state.read_in_length > 0 || state.tmp_in_size > 0 || state.tmp_out_valid > state.tmp_out_processed ||
               state.block_state == ISAL_BLOCK_INPUT_DONE || state.copy_overflow_length > 0 ||
               state.write_overflow_len > 0 || (padded_ && padLeft_ > 0);
    }

    Result InflateAtEnd(unsigned char*& out, size_t& outLength) override
    {
        if (!padded_) {
            if (!DataEndsBeforeZeros()) {
                return Result::NeedInput;
            }
            padded_ = true;
            padLeft_ = kLookAhead;
        }
        static const unsigned char kZeros[kLookAhead] = {};
        const unsigned char* in = kZeros + (kLookAhead - padLeft_);
        size_t inLength = padLeft_;
        Result result = Inflate(in, inLength, out, outLength);
        padLeft_ = inLength;
        return result;
    }
    uint32_t OutputCrc() const override { return state_->crc; }
    uint32_t OutputLength() const override { return length_; }

private:
    static constexpr size_t kLookAhead = 16;

    // Decodes on a copy of the state, with kLookAhead zero bytes after the input: true when the
    // deflate data ends without taking a bit of them.
    bool DataEndsBeforeZeros() const
    {
        static const unsigned char kZeros[kLookAhead] = {};
        std::unique_ptr<inflate_state> trial(new inflate_state(*state_));
        std::unique_ptr<unsigned char[]> scratch(new unsigned char[kTrialOutput]);
        trial->next_in = const_cast<uint8_t*>(kZeros);
        trial->avail_in = kLookAhead;
        // What the held input can still give is bounded (a few hundred bytes of input, at most
        // 258 bytes out for each code); the count of rounds only guards against a fault here.
        for (int round = 0; round < 64; ++round) {
            trial->next_out = scratch.get();
            trial->avail_out = kTrialOutput;
            if (isal_inflate(trial.get()) != ISAL_DECOMP_OK) {
                return false;
            }
            if (trial->block_state == ISAL_BLOCK_FINISH) {
                const uint64_t unused = static_cast<uint64_t>(trial->read_in_length) +
                                        8 * (static_cast<uint64_t>(trial->avail_in) + trial->tmp_in_size);
                return unused >= 8 * kLookAhead;
            }
            if (trial->avail_out != 0) {
                return false;  // it wants still more: the data goes on past the input
            }
        }
        return false;
    }

    static constexpr uint32_t kTrialOutput = 64 * 1024;

    std::unique_ptr<inflate_state> state_;  // some 85 KiB: kept off the stack
    uint32_t length_ = 0;
    bool padded_ = false;  // zeros were given after the end of the input
    size_t padLeft_ = 0;   // of those zeros, the ones not taken yet
};

#endif

}  // namespace

std::unique_ptr<Inflater> Inflater::Make(Kind kind)
{
#ifdef CORESYSTEM_WITH_ISAL
    if (kind == Kind::Fastest) {
        return std::make_unique<IsalInflater>();
    }
#endif
    (void)kind;
    std::unique_ptr<Inflater> zlib = std::make_unique<ZlibInflater>();
    zlib->Reset();
    return zlib;
}

}  // namespace CoreSystem
