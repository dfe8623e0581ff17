#pragma once
// Raw deflate decoding (RFC 1951) for the gzip reader: ISA-L's inflate where the build has it,
// zlib's otherwise or when asked for. Both decode the same streams to the same bytes and find the
// same faults; ISA-L is several times faster on the data install packages carry.
//
// One stream at a time: Reset before each. Inflate takes input and gives output as long as it
// can and stops at the end of the deflate data, keeping the CRC-32 (gzip's, reflected) and the
// length of what it gave. An inflater may have taken a few bytes beyond the end by then: it hands
// them back (TakeBack), so that the bytes after the deflate data are never lost.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace CoreSystem {

class Inflater {
public:
    enum class Kind {
        Fastest,  // ISA-L where the build has it, else zlib
        Zlib,
    };
    enum class Result {
        NeedInput,   // all input taken; give more
        OutputFull,  // no room left for output; give more room
        End,         // the deflate data ended
        Error,       // not valid deflate data
    };

    static std::unique_ptr<Inflater> Make(Kind kind);

    virtual ~Inflater() = default;

    // Starts a new stream; the CRC and length start over.
    virtual void Reset() = 0;
    // Decodes from [in, in + inLength) into [out, out + outLength), moving both on past what was
    // taken and given.
    virtual Result Inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out, size_t& outLength) = 0;
    // After End: the bytes after the deflate data that were already taken (at most kMaxTakeBack);
    // they come before whatever input is left. Copies them to bytes and returns how many.
    static constexpr size_t kMaxTakeBack = 8;
    virtual size_t TakeBack(unsigned char* bytes) = 0;
    // True when input already taken waits inside the inflater, undecoded, or output decoded
    // from it waits to be given: it may then go on without new input.
    virtual bool HoldsInput() const = 0;
    // The input has ended while the inflater holds some of it: decodes what that allows. End when
    // the deflate data ends inside it, NeedInput when the data is cut short (nothing of it is
    // given then), OutputFull to be called again with more room.
    virtual Result InflateAtEnd(unsigned char*& out, size_t& outLength) = 0;
    // The gzip CRC-32 and the length (modulo 2^32) of the output since Reset.
    virtual uint32_t OutputCrc() const = 0;
    virtual uint32_t OutputLength() const = 0;
};

}  // namespace CoreSystem
