/*
 * Encodes an RGBA frame as a PNG file. Every row is given the "up" filter, the filtered rows are
 * deflated in one call, and the result is wrapped in the signature and the IHDR, IDAT and IEND
 * chunks. PutChunk writes each chunk with a big-endian length and a CRC-32 over its type and data.
 * Any failure gives an empty string.
 */
#include "platform/PngFile.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace Platform {

namespace {

// Big-endian, as PNG stores every length and size: 0x0000020D becomes the bytes 00 02 0D after a
// leading 00.
void PutWord(std::string& out, uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    out.append(bytes, 4);
}

// A chunk: length, type, data, and the CRC-32 of type and data.
void PutChunk(std::string& out, const char* type, const unsigned char* data, size_t length)
{
    PutWord(out, static_cast<uint32_t>(length));
    // Marks where the type begins, so the CRC covers the type and data but not the length written
    // just before.
    const size_t start = out.size();
    out.append(type, 4);
    if (length > 0) {
        out.append(reinterpret_cast<const char*>(data), length);
    }
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(length + 4));
    PutWord(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(int width, int height, const uint8_t* rgba, size_t stride)
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // The stride must cover a whole row, or the source rows would overlap.
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24) || stride < rowBytes) {
        return std::string();
    }
    // Filter type 2 ("up") for every row: each byte less the byte above it (0 above the top row).
    std::vector<unsigned char> filtered((rowBytes + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* out = filtered.data() + static_cast<size_t>(y) * (rowBytes + 1);
        const uint8_t* row = rgba + static_cast<size_t>(y) * stride;
        // Each filtered row is one filter-type byte followed by rowBytes data bytes.
        out[0] = 2;
        if (y == 0) {
            std::memcpy(out + 1, row, rowBytes);
        } else {
            const uint8_t* above = row - stride;
            for (size_t i = 0; i < rowBytes; ++i) {
                // The subtraction wraps modulo 256: 3 below 5 gives 254, and a decoder adds the
                // byte above to recover 3.
                out[1 + i] = static_cast<unsigned char>(row[i] - above[i]);
            }
        }
    }

    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::string();
    }
    // deflateBound gives the largest output the input can produce, so a single Z_FINISH call must
    // finish the stream; any other result counts as failure.
    std::vector<unsigned char> packed(deflateBound(&stream, static_cast<uLong>(filtered.size())));
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd releases the stream.
    const size_t packedSize = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::string();
    }

    std::string png("\x89PNG\r\n\x1a\n", 8);
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const unsigned char fields[13] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                      static_cast<unsigned char>(w >> 8),  static_cast<unsigned char>(w),
                                      static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
                                      static_cast<unsigned char>(h >> 8),  static_cast<unsigned char>(h),
                                      8,  // bits per channel
                                      6,  // R, G, B, A
                                      0,  // deflate
                                      0,  // adaptive filtering
                                      0};  // not interlaced
    // The 64 spare bytes cover the signature and the three chunks' lengths, types and CRCs.
    png.reserve(packedSize + 64);
    PutChunk(png, "IHDR", fields, sizeof fields);
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace Platform
